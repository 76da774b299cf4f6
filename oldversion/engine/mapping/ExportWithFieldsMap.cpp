/*
 * Writes contacts as rows of an .xls workbook, one column for each entry of an expanded column
 * map. exportBegin expands the map in fieldsMapUtil, opens the writer and fills the header row;
 * exportAContact asks fieldsMapUtil for the cells and handles the photo column itself; exportEnd
 * closes the workbook. The writer calls take no handle, so the open workbook is shared state that
 * open_ tracks, while rowNo counts the rows written. Cells go out from left to right, a whole row
 * before the next.
 */
#include "oldversion/engine/mapping/ExportWithFieldsMap.h"

#include <cmath>
#include <utility>

#include "core/QXCUtil.h"
#include "formats/xls/XlsCodec.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/OldTextUtil.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/ImageUtil.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/native/util_native.h"

namespace {

constexpr int kPhotoField = 30;

// The limit counts UTF-16 units, so the text is converted first and cut afterwards.
int writeUnicodeCell(int columns, int column, const std::string& text) {
    std::u16string units = foundation_utf8_to_utf16(text);
    if (units.size() > static_cast<size_t>(XLS_MAX_TEXT_UNITS)) {
        size_t keep = XLS_MAX_TEXT_UNITS;
        // A high surrogate (D800..DBFF) as the last kept unit would lose its low half to the cut,
        // so one unit fewer is kept.
        if (units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) --keep;  // whole pairs only
        units.resize(keep);
    }
    return xls_write_cell_simple(columns, column, "unicode", static_cast<int>(units.size()),
                                 units.data());
}

}  // namespace

ExportWithFieldsMap::ExportWithFieldsMap(std::string path, std::string imageFolder, int32_t maxRows,
                                         bool embedPhotos,
                                         std::vector<ColumnHeaderMapField> mapFields)
    : exportFilePath(std::move(path)),
      imageRootPath(std::move(imageFolder)),
      columnMapFields(std::move(mapFields)),
      rowMaxLimit(maxRows),
      embeddingPhotos(embedPhotos) {
    isCSVFile = util_has_suffix_ignore_case(exportFilePath, ".csv");
}

ExportWithFieldsMap::~ExportWithFieldsMap() {
    // Closes a workbook that was begun but not ended. exportEnd clears open_, so nothing is closed
    // twice.
    if (open_) xls_write_close();
}

FieldsMapError ExportWithFieldsMap::errorWithLocalizedMessage(const std::string& message,
                                                              int32_t code,
                                                              const std::vector<FormatArg>& args) {
    return FieldsMapError::make(kErrorDomain, message, code, args);
}

int32_t ExportWithFieldsMap::exportBegin(FieldsMapError& error) {
    fieldsMapUtil = FieldsMapUtil(columnMapFields);
    // This call also builds the expanded column list that exportAContact reads later, so it must
    // come before the first contact.
    const std::vector<std::string> headers = fieldsMapUtil.getColumnHeaders();
    colNum = static_cast<int32_t>(headers.size());
    rowNo = 0;
    // One row more than the contact limit, for the header: a limit of 100 opens 101 rows, 0 for
    // the header and 1..100 for contacts.
    int rc = xls_write_open(exportFilePath.c_str(), rowMaxLimit + 1, colNum);
    if (rc != 0) {
        error = errorWithLocalizedMessage("Unable to create file(error code %d), please try later.",
                                          kErrorCannotCreate, {static_cast<int64_t>(rc)});
        return kErrorCannotCreate;
    }
    open_ = true;
    for (int32_t c = 0; c < colNum; ++c)
        writeUnicodeCell(colNum, c, headers[static_cast<size_t>(c)]);
    rowNo = 1;
    return 0;
}

// The writer takes pictures by path, so the photo passes through a temporary file: the original
// bytes for a small picture, a scaled JPEG over the same path for a large one.
bool ExportWithFieldsMap::embedPhoto(const std::string& imageData, int32_t column) {
    const std::string path = imageRootPath + kTemporaryPhotoName;
    RgbaImage image;
    bool embedded = false;
    if (foundation_write_file_atomically(path, imageData) == kPlatformOk &&
        ImageUtil::decode(imageData, image) == kPlatformOk && !image.empty()) {
        int width = image.width, height = image.height;
        bool usable = true;
        // The product is taken in 64 bits, as two int sides could overflow. 1024 x 1024 is just
        // within the limit and stays as it is; 2000 x 1500 is scaled.
        if (static_cast<int64_t>(width) * height > kEmbeddedMaxPixels) {
            auto [w, h] =
                CommonUtilObject::scaledSize(static_cast<float>(width), static_cast<float>(height),
                                             kEmbeddedMaxSide, kEmbeddedMaxSide);
            // A very long, thin picture can have a scaled side that rounds to 0, so each side is
            // kept at 1 or more.
            width = std::max(1, static_cast<int>(std::lround(w)));
            height = std::max(1, static_cast<int>(std::lround(h)));
            RgbaImage scaled = CommonUtilObject::imageWithImage(image, width, height);
            std::string jpeg;
            usable = !scaled.empty() && ImageUtil::encodeJpeg(scaled, 80, jpeg) == kPlatformOk &&
                     foundation_write_file_atomically(path, jpeg) == kPlatformOk;
        }
        embedded = usable && xls_write_picture(colNum, column, path.c_str(), width, height,
                                               kPictureBox, kPictureBox) == 0;
    }
    // Failures above are held in flags instead of returning early, so the temporary file is
    // removed in those cases too.
    util_remove_file(path);
    return embedded;
}

int32_t ExportWithFieldsMap::exportAContact(const ContactsObject& contact,
                                            FieldsMapError& /*error*/) {
    // Surplus contacts are passed over with 0, not an error. With a limit of 2, rows 1 and 2 are
    // written, rowNo becomes 3 and the third contact is skipped.
    if (!open_ || rowNo > rowMaxLimit) return 0;
    const std::vector<std::string> row = fieldsMapUtil.getARowFromAContact(contact);
    for (int32_t c = 0; c < colNum; ++c) {
        colNo = c;
        std::string cell = static_cast<size_t>(c) < row.size() ? row[static_cast<size_t>(c)] : "";
        const ColumnHeaderMapField* field = fieldsMapUtil.getMapFieldAtColNo(c);
        if (field != nullptr && field->mapToField == kPhotoField) {
            if (contact.imageData.empty()) {
                cell = " ";
            } else if (!embeddingPhotos) {
                // The cell holds the bare file name. The folder is joined without a separator, so
                // imageRootPath must end with one.
                cell = genImageFileName(contact);
                // The file is named .jpg: a photo in another format is written as JPEG.
                if (foundation_write_file_atomically(imageRootPath + cell,
                                                     util_photo_as_jpeg(contact.imageData)) !=
                    kPlatformOk) {
                    cell.clear();
                }
            } else if (embedPhoto(contact.imageData, c)) {
                continue;  // the writer put the picture's cell there
            } else {
                // A failed picture still gets an empty text cell below.
                cell.clear();
            }
        }
        writeUnicodeCell(colNum, c, cell);
    }
    ++rowNo;
    return 0;
}

int32_t ExportWithFieldsMap::exportEnd() {
    int32_t rc = open_ ? xls_write_close() : XLS_W_ERR_ORDER;
    open_ = false;
    // The counters go back to 0 here, so a caller that wants the row count must read it before
    // ending.
    rowNo = rowNum = colNum = 0;
    return rc;
}

std::string ExportWithFieldsMap::genImageFileName(const ContactsObject& contact) {
    std::string name;
    if (!contact.firstName.empty() || !contact.lastName.empty()) {
        name = CommonUtilObject::sortOrderByFamilyName()
                   ? contact.lastName + " " + contact.firstName
                   : contact.firstName + " " + contact.lastName;
    } else {
        name = contact.company;
    }
    // Removes the joining space when one half is missing: an empty first name and "Lee" give
    // "Lee".
    name = old_trim_whitespace(name);
    std::string cleaned;
    bool ascii = true;
    for (char c : name) {
        // Separators would turn the name into a path, and the other characters are not allowed in
        // file names on some systems.
        if (c == '/' || c == '\\' || c == '<' || c == '>' || c == ':' || c == '"') continue;
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        cleaned += c;
    }
    // The index keeps contacts with equal names apart. Company "A/B Co" at index 7 gives "7(AB
    // Co).jpg"; one byte of 0x80 or more in the name gives "7.jpg".
    return ascii ? std::to_string(contact.indexInPeoples) + "(" + cleaned + ").jpg"
                 : std::to_string(contact.indexInPeoples) + ".jpg";
}
