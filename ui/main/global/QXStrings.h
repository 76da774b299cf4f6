// The interface's texts: the main string table, looked up with the English
// text as the key (a key the table lacks shows as itself).
#pragma once

#include <QString>
#include <string>

QString QXLocalizedString(const std::string& key);
