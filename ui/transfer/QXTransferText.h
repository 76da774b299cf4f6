// The transfer screens' formatted texts: the localized text of a key whose
// "%@" and "%d" placeholders take the arguments in order (a placeholder
// without an argument stays; an argument's own "%" is never read again).
#pragma once

#include <QString>
#include <initializer_list>
#include <string>

QString QXLocalizedFormat(const std::string& key, std::initializer_list<QString> args);
