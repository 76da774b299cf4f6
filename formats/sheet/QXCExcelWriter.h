// Writes contacts into one .xls workbook: a header row, then one row per
// contact, every cell a text cell. Photos are embedded as pictures anchored
// at their cells, or copied into an images folder that is zipped together
// with the workbook (the zip is then the result).
//
// Calling order: construct, open, writeColumnHeaders, writeContact for each
// contact, close, makeZip, getOutputFilePath. One writer at a time per thread,
// used on the thread that opened it (the .xls codec keeps its state per thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/QXCContact.h"
#include "formats/sheet/QXCColumnField.h"
#include "formats/sheet/QXCSheetCell.h"
#include "vocabulary/QXCDateFormatter.h"

class QXCExcelWriter {
  public:
    // Longest cell text in UTF-16 units; longer texts are cut there.
    static constexpr int32_t kMaxCellUnits = 51199;

    // Simple headers: one column per property key; the phone-list key gives
    // phoneColumns columns of phonesPerCell phones each. The export folder is
    // emptied (names beginning with "." stay) and its "image" folder made.
    QXCExcelWriter(const std::string& folder, const std::string& fileName,
                   const std::vector<std::string>& keys, bool imageEmbedded,
                   const std::string& language, int32_t contactCount, int32_t phonesPerCell,
                   int32_t phoneColumns);
    // Labeled headers: the valid columns given, in order.
    QXCExcelWriter(const std::string& folder, const std::string& fileName,
                   const std::vector<QXCColumnField>& columns, bool imageEmbedded,
                   const std::string& language, int32_t contactCount);
    ~QXCExcelWriter();
    QXCExcelWriter(const QXCExcelWriter&) = delete;
    QXCExcelWriter& operator=(const QXCExcelWriter&) = delete;

    // 0, or the codec's nonzero code (the writer stays closed).
    int open();
    // The following give 0, or -1 when the writer is not open; writeContact
    // and insertPicture also QXC_ERR_TOO_MANY_PICTURES when a photo is to be
    // embedded in a workbook that holds XLS_MAX_PICTURES already.
    int writeColumnHeaders();
    int writeContact(const QXCContact& contact, const QXCGroupList& groups,
                     const QXCDateFormatter& formatter);
    int writeRow(const std::vector<std::string>& texts);
    int writeCell(int32_t column, const std::string& text);
    // Embeds a JPEG or PNG file at the cell; any other file, or a picture of
    // more than kMaxPicturePixels (its size read from the file's header, the
    // picture is never decoded), leaves an empty cell.
    int insertPicture(int32_t column, const std::string& picturePath);
    static constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 26;  // 67,108,864
    // 0, or -1 when the workbook could not be finished (a full disk, too
    // large): its file is then removed.
    int close();
    // 0; -102 when the zip cannot be created; or the zip library's first code.
    int makeZip();
    // The zip when photos were collected for it, else the .xls.
    std::string getOutputFilePath() const;

    const std::vector<QXCColumnField>& getColumns() const { return columns; }
    const std::string& getXlsPath() const { return xlsPath; }
    const std::string& getZipPath() const { return zipPath; }
    const std::string& getImageFolder() const { return imageFolder; }

  private:
    void prepare(const std::string& folder, const std::string& fileName);

    std::string folder;
    std::string fileName;
    std::string xlsPath;
    std::string imageFolder;
    std::string zipPath;
    std::string language;
    std::vector<QXCColumnField> columns;
    // Scratch kept from cell to cell and row to row, so that their memory is reused.
    std::u16string cellUnits;
    QXCSheetCell rowCell;
    std::string rowPhoto;
    int32_t contactCount = 0;
    int32_t columnCount = 0;
    int32_t rowCount = 0;
    int32_t rowsWritten = 0;
    bool opened = false;
    int32_t phonesPerCell = 50;
    int32_t phoneColumns = 1;
    std::vector<std::string> pictures;
    bool imageEmbedded = false;
};
