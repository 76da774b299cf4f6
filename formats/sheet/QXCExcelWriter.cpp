#include "formats/sheet/QXCExcelWriter.h"

#include <minizip/zip.h>
#include <sys/stat.h>

#include <stb/stb_image.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "core/QXCError.h"
#include "core/QXCUtil.h"
#include "formats/xls/XlsCodec.h"
#include "platform/native/util_native.h"
#include "vocabulary/QXCLanguageHelper.h"

namespace {

// The size of a PNG or JPEG file (the only pictures the codec embeds), read
// from its header: decoding a small file that declares a huge picture would
// take gigabytes. False for any other file, and for a JPEG whose Huffman
// tables the image library would overrun while it reads the header: the
// picture comes from outside (an imported card or workbook). The file is read
// once for all three checks.
bool pictureSize(const std::string& path, int& width, int& height) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string bytes;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || bytes.size() > 0x7FFFFFFF) return false;
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const auto* head = reinterpret_cast<const unsigned char*>(bytes.data());
    const bool png = bytes.size() >= 8 && std::equal(head, head + 8, kPng);
    if (!png && !(util_is_jpeg(bytes) && util_jpeg_tables_sound(bytes))) return false;
    int channels = 0;
    return stbi_info_from_memory(head, static_cast<int>(bytes.size()), &width, &height,
                                 &channels) != 0;
}

bool isAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// One zip entry from a file (folder entry when path is empty). 0, the zip
// library's code, or 1 when the file cannot be read (the entry is then left out).
int addZipEntry(zipFile zf, const std::string& name, const std::string& path) {
    FILE* in = nullptr;
    if (!path.empty()) {
        in = std::fopen(path.c_str(), "rb");
        if (!in) return 1;
    }
    zip_fileinfo info{};
    const time_t now = std::time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local)) {
        info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
        info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
        info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
        info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
        info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
        info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    }
    // Bit 11: the entry name is UTF-8.
    const uLong flags = isAscii(name) ? 0 : 0x800;
    int rc = zipOpenNewFileInZip4(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                  Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags);
    if (rc != ZIP_OK) {
        if (in) std::fclose(in);
        return rc;
    }
    if (in) {
        std::vector<char> buffer(1 << 16);
        size_t n;
        while (rc == ZIP_OK && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
            rc = zipWriteInFileInZip(zf, buffer.data(), static_cast<unsigned>(n));
        std::fclose(in);
    }
    const int closed = zipCloseFileInZip(zf);
    return rc != ZIP_OK ? rc : closed;
}

}  // namespace

void QXCExcelWriter::prepare(const std::string& folderPath, const std::string& name) {
    folder = folderPath;
    if (!util_has_suffix_ignore_case(folder, "/")) folder += "/";
    util_remove_dir_contents(folder);
    imageFolder = folder + "image";
    if (!util_dir_exists(imageFolder)) mkdir(imageFolder.c_str(), 0777);
    fileName = name;
    const std::string base = util_export_base_name(name);
    xlsPath = folder + base + ".xls";
    zipPath = folder + base + ".zip";
}

QXCExcelWriter::QXCExcelWriter(const std::string& folderPath, const std::string& name,
                               const std::vector<std::string>& keys, bool embedded,
                               const std::string& lang, int32_t count, int32_t perCell,
                               int32_t phoneCols)
    : language(lang), phonesPerCell(perCell), phoneColumns(phoneCols), imageEmbedded(embedded) {
    prepare(folderPath, name);
    const QXCLanguageHelper& helper = QXCLanguageHelper::shared();
    for (const std::string& key : keys) {
        QXCPropertyId id = QXCLanguageHelper::propertyIdOfKey(key);
        if (id == 0) id = helper.propertyIdOfColumnHeader(key);
        if (id == 0) continue;
        if (id == 14) {
            for (int32_t k = 0; k < phoneColumns; ++k) {
                QXCColumnField column(id, language);
                column.subIndex = k;
                columns.push_back(column);
            }
            continue;
        }
        columns.emplace_back(id, language);
    }
    contactCount = count;
    columnCount = static_cast<int32_t>(columns.size());
    rowCount = contactCount + 1;
}

QXCExcelWriter::QXCExcelWriter(const std::string& folderPath, const std::string& name,
                               const std::vector<QXCColumnField>& given, bool embedded,
                               const std::string& lang, int32_t count)
    : language(lang), phonesPerCell(50), phoneColumns(1), imageEmbedded(embedded) {
    prepare(folderPath, name);
    for (const QXCColumnField& column : given)
        if (column.isValid()) columns.push_back(column);
    contactCount = count;
    columnCount = static_cast<int32_t>(columns.size());
    rowCount = contactCount + 1;
}

QXCExcelWriter::~QXCExcelWriter() {
    close();
}

int QXCExcelWriter::open() {
    const int rc = xls_write_open(xlsPath.c_str(), rowCount, columnCount);
    if (rc != 0) return rc;
    opened = true;
    rowsWritten = 0;
    pictures.clear();
    return 0;
}

int QXCExcelWriter::writeCell(int32_t column, const std::string& text) {
    if (!opened) return -1;
    std::u16string& units = cellUnits;
    sheet_utf8_to_utf16(text, units);
    if (units.size() > static_cast<size_t>(kMaxCellUnits)) {
        size_t cut = kMaxCellUnits;
        // Never keep half of a surrogate pair.
        if (units[cut - 1] >= 0xD800 && units[cut - 1] <= 0xDBFF) --cut;
        units.resize(cut);
    }
    xls_write_cell_simple(columnCount, column, "unicode", static_cast<int>(units.size()),
                          units.c_str());
    return 0;
}

int QXCExcelWriter::writeRow(const std::vector<std::string>& texts) {
    if (!opened) return -1;
    static const std::string kEmpty;
    for (int32_t i = 0; i < columnCount; ++i)
        writeCell(i,
                  static_cast<size_t>(i) < texts.size() ? texts[static_cast<size_t>(i)] : kEmpty);
    ++rowsWritten;
    return 0;
}

int QXCExcelWriter::writeColumnHeaders() {
    std::vector<std::string> texts;
    texts.reserve(columns.size());
    for (const QXCColumnField& column : columns) {
        std::string header = column.header;
        if (column.subIndex > 0) header += std::to_string(column.subIndex + 1);
        texts.push_back(header);
    }
    return writeRow(texts);
}

int QXCExcelWriter::insertPicture(int32_t column, const std::string& picturePath) {
    if (!opened) return -1;
    int width = 0, height = 0;
    bool placed = false;
    if (pictureSize(picturePath, width, height) && width > 0 && height > 0 &&
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= kMaxPicturePixels) {
        const int rc = xls_write_picture(columnCount, column, picturePath.c_str(), width, height,
                                         128, 128);
        // A workbook whose picture store is full would silently lose this
        // photo and every later one: the export fails instead.
        if (rc == XLS_W_ERR_PICTURES_FULL) return QXC_ERR_TOO_MANY_PICTURES;
        placed = rc == 0;
    }
    // A picture that cannot be placed still gives its cell, so that the
    // later cells of the row keep their columns.
    if (!placed) writeCell(column, std::string());
    return 0;
}

int QXCExcelWriter::writeContact(const QXCContact& contact, const QXCGroupList& groups,
                                 const QXCDateFormatter& formatter) {
    if (!opened) return -1;
    QXCSheetCell& cell = rowCell;
    std::string& photo = rowPhoto;
    for (int32_t i = 0; i < columnCount; ++i) {
        cell.clear();
        sheet_cell_text_from_contact(columns[static_cast<size_t>(i)], contact, groups, formatter,
                                     rowsWritten - 1, phonesPerCell, imageFolder, language,
                                     imageEmbedded, cell, photo);
        // The photo was there, but its copy beside the workbook could not be
        // written (a full disk): the row fails rather than the workbook or
        // the archive going out without it.
        if (!photo.empty() && !util_file_exists(photo)) return -1;
        const int rc =
            (imageEmbedded && !photo.empty()) ? insertPicture(i, photo) : writeCell(i, cell.text);
        if (rc != 0) return rc == QXC_ERR_TOO_MANY_PICTURES ? rc : -1;
        if (!imageEmbedded && !photo.empty()) pictures.push_back(photo);
    }
    ++rowsWritten;
    return 0;
}

int QXCExcelWriter::close() {
    if (!opened) return 0;
    opened = false;
    // The workbook writer removes a file it could not finish.
    return xls_write_close() == 0 ? 0 : -1;
}

int QXCExcelWriter::makeZip() {
    if (pictures.empty()) return 0;
    zipFile zf = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
    if (!zf) return -102;
    int result = addZipEntry(zf, util_file_name(xlsPath), xlsPath);
    if (result == 1) result = 0;
    if (result == 0) result = addZipEntry(zf, "images/", std::string());
    for (size_t i = 0; result == 0 && i < pictures.size(); ++i) {
        result = addZipEntry(zf, "images/" + util_file_name(pictures[i]), pictures[i]);
        if (result == 1) result = 0;  // an unreadable photo is left out
    }
    const int closed = zipClose(zf, nullptr);
    if (result == 0 && closed != ZIP_OK) result = closed;
    return result;
}

std::string QXCExcelWriter::getOutputFilePath() const {
    return pictures.empty() ? xlsPath : zipPath;
}
