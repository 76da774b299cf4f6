#include "ui/transfer/QXTransferText.h"

#include "ui/main/global/QXStrings.h"

QString QXLocalizedFormat(const std::string& key, std::initializer_list<QString> args) {
    const QString format = QXLocalizedString(key);
    QString out;
    auto next = args.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == '@' || format[i + 1] == 'd') &&
            next != args.end()) {
            out += *next++;
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}
