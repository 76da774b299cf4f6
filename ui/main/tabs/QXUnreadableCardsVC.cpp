#include "ui/main/tabs/QXUnreadableCardsVC.h"

#include <QLocale>
#include <utility>

#include "ui/main/global/QXStrings.h"

namespace {

// A path's folder and file name.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string lastPart(const std::string& folder) {
    const size_t slash = folder.find_last_of('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

}  // namespace

QXUnreadableCardsVC::QXUnreadableCardsVC(QXBookService::UnreadableCards cards, QWidget* parent)
    : QXTitledRowsViewController(parent), cards_(std::move(cards)) {}

QXUnreadableCardsVC::~QXUnreadableCardsVC() = default;

QString QXUnreadableCardsVC::countLine(size_t count) {
    if (count == 1) return QXLocalizedString("1 card could not be read");
    return QXLocalizedString("%1 cards could not be read").arg(QLocale().toString(static_cast<qulonglong>(count)));
}

void QXUnreadableCardsVC::viewDidLoad() {
    QXTitledRowsViewController::viewDidLoad();
    setTitle(QXLocalizedString("Cards Not Read"));
    initNav();
}

void QXUnreadableCardsVC::initNav() { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

std::vector<QXTitledSection> QXUnreadableCardsVC::titledSections() {
    // The store lists them by address book and file name: one section per book.
    std::vector<QXTitledSection> sections;
    std::string currentFolder;
    for (const auto& card : cards_) {
        const auto [folder, file] = splitPath(card.path);
        if (sections.empty() || folder != currentFolder) {
            currentFolder = folder;
            sections.push_back({QString::fromStdString(lastPart(folder)), {}});
        }
        QXTitledRow row;
        row.title = QString::fromStdString(file);
        row.detail = QString::fromStdString(card.reason);
        row.style = QXRowStyle::Subtitle;
        row.indicator = false;
        row.accessibleName = QXLocalizedString("%1: %2").arg(row.title, row.detail);
        sections.back().rows.push_back(std::move(row));
    }
    return sections;
}
