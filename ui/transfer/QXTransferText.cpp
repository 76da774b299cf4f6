/*
 * Builds the sentences that tell what an import left out. QXLocalizedFormat looks up the text and
 * fills it in one pass, and the count phrase from QXLeftOutValuesText becomes an argument of the
 * longer texts.
 */
#include "ui/transfer/QXTransferText.h"

#include <QStringList>

#include "ui/main/global/QXStrings.h"

QString QXLocalizedFormat(const std::string& key, std::initializer_list<QString> args) {
    const QString format = QXLocalizedString(key);
    QString out;
    auto next = args.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        // Both placeholders take ready-made text, so numbers are converted by the caller. A "%" at
        // the very end is copied as it is.
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == '@' || format[i + 1] == 'd') &&
            next != args.end()) {
            // Arguments go straight to the output while the loop reads only the format: "%@ (%d)"
            // with "5%d" and "3" gives "5%d (3)".
            out += *next++;
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}

QString QXLeftOutValuesText(const QXCLeftOutColumn& column) {
    // Only exactly 1 takes the singular key; 0 takes the plural.
    return QXLocalizedFormat(column.values == 1 ? "%d value" : "%d values", {QString::number(column.values)});
}

QString QXLeftOutColumnExplained(const QXCLeftOutColumn& column) {
    return QXLocalizedFormat(
        "The column \u201c%@\u201d (%@) is not imported: its header is not known. Rename the header in the "
        "file, or map the column with Map Fields in the old version.",
        {QString::fromStdString(column.name), QXLeftOutValuesText(column)});
}

QString QXLeftOutNote(const std::vector<QXCLeftOutColumn>& columns) {
    if (columns.empty()) return QString();
    QStringList named;
    for (const QXCLeftOutColumn& column : columns)
        named << QXLocalizedFormat("\u201c%@\u201d (%@)", {QString::fromStdString(column.name), QXLeftOutValuesText(column)});
    // The joined list fills a single placeholder, for example “Fax” (1 value), “Pet” (3 values) in
    // untranslated text.
    return QXLocalizedFormat("Not imported (header not known): %@. Rename the headers, or map the columns with Map "
                             "Fields in the old version.",
                             {named.join(QStringLiteral(", "))});
}

QString QXPassedOverCardsText(int64_t cards) {
    if (cards <= 0) return QString();
    if (cards == 1) return QXLocalizedString("1 card without anything to import was passed over.");
    return QXLocalizedFormat("%d cards without anything to import were passed over.", {QString::number(cards)});
}
