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

// The shared documents folder ("File Sharing") as the texts name it on the
// desktop: its path, the home folder written "~/".
std::string OldSharedFolderName();

class QDate;
class QDateTime;
// A day and a moment in the medium styles the old screens show them in
// ("Feb 29, 2024"; "Feb 29, 2024, 9:30:15 AM"), month names in the current locale.
QString OldMediumDate(const QDate& date);
QString OldMediumDateTime(const QDateTime& moment);
