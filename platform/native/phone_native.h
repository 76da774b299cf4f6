// Phone numbers and the device's region: the region code the user's locale
// names, and phone numbers written the way the phone's formatter writes them.
// Backed by libphonenumber and ICU. Any thread may call these.
#pragma once

#include <string>

// The upper-case ISO 3166 region of the process's default locale ("US" for
// en_US.UTF-8); "US" when the locale names no region.
std::string util_device_region_native();

// The number written in the usual form: national form ("(650) 253-0000") when
// it belongs to `region` and was not typed with a leading "+", else the
// international form ("+44 20 7031 3000"). Empty when the text is no valid
// number of any region (callers then keep the text as it was).
std::string util_format_phone_number_native(const std::string& number, const std::string& region);
