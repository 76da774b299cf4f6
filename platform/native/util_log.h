// The switch of the process's one log of diagnostic lines (util_log_native):
// quiet unless turned on, by the environment variable TABULON_LOG (set, not
// empty and not "0"), read at the first line, or by util_log_set_enabled().
#pragma once

bool util_log_enabled();
void util_log_set_enabled(bool enabled);
