// The transfer screens' formatted texts: the localized text of a key whose
// "%@" and "%d" placeholders take the arguments in order (a placeholder
// without an argument stays; an argument's own "%" is never read again).
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/QXCSourceContainer.h"

QString QXLocalizedFormat(const std::string& key, std::initializer_list<QString> args);

// What an import that left out columns of its file says about them, on the
// confirmation page (a row per column: its name, its "%d values", and what
// the row explains when pressed) and on the result page (one note). The
// columns are those whose header is not one the import knows.
QString QXLeftOutValuesText(const QXCLeftOutColumn& column);
QString QXLeftOutColumnExplained(const QXCLeftOutColumn& column);
QString QXLeftOutNote(const std::vector<QXCLeftOutColumn>& columns);
// What a vCard import says of the cards that gave no contact, on both pages:
// "%d cards without anything to import were passed over." (empty for none).
QString QXPassedOverCardsText(int64_t cards);
