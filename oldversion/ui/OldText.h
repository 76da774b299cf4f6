// The old version's texts: every text its screens show goes through the old
// version's string tables (MyTranslationHelper), keyed by the English text.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "oldversion/engine/SafeFormatter.h"

QString OldText(const std::string& key);
// The translated format filled with the values (a translation whose
// placeholders do not fit gives the English text).
QString OldFormat(const std::string& key, const std::vector<FormatArg>& args);
