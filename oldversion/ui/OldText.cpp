/*
 * Looks up the old screens' texts in the shared translation helper, and formats the folder path
 * and dates they show.
 */
#include "oldversion/ui/OldText.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"

QString OldText(const std::string& key) {
    return QString::fromStdString(MyTranslationHelper::shared().localizedStringForKey(key));
}

QString OldFormat(const std::string& key, const std::vector<FormatArg>& args) {
    return QString::fromStdString(MyTranslationHelper::shared().localizedFormat(key, args));
}

std::string OldSharedFolderName() {
    const QString folder = QString::fromStdString(CommonUtilObject::documentFilePath());
    const QString home = QDir::homePath() + "/";
    // The slash ending `home` keeps siblings apart: with home /home/u, /home/u/Docs becomes ~/Docs
    // but /home/u2/Docs stays whole. The size test rules out an empty home, whose bare "/" would
    // match every absolute path.
    if (home.size() > 1 && folder.startsWith(home)) return ("~/" + folder.mid(home.size())).toStdString();
    return folder.toStdString();
}

QString OldMediumDate(const QDate& date) { return QLocale().toString(date, "MMM d, yyyy"); }

QString OldMediumDateTime(const QDateTime& moment) {
    return OldMediumDate(moment.date()) + ", " + QLocale().toString(moment.time(), "h:mm:ss AP");
}
