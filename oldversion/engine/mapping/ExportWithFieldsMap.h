// Writes the Custom export of the old version: a .xls workbook whose columns
// are the fields and labels chosen on the Map Columns screen (checked mappings
// with their column counts), one row per contact, photos either as image files
// named in the photo column or embedded as pictures.
//
// Calling order: Begin (the header row), AContact per contact in export order
// (rows past rowMaxLimit are not written), End (finishes the workbook and gives
// the writer's result). Begin fails with code 1 (domain kErrorDomain) when the
// workbook cannot be created; other write problems show at End.
//
// Used by the export's background thread only (the .xls writer keeps its state
// per thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/engine/ContactsObject.h"
#include "oldversion/engine/mapping/FieldsMapError.h"
#include "oldversion/engine/mapping/FieldsMapUtil.h"

class ExportWithFieldsMap {
  public:
    static constexpr const char* kErrorDomain = "ExportWithFieldsMapErrorDomain";
    static constexpr int32_t kErrorCannotCreate = 1;
    // Pictures of more pixels than this are scaled to fit kEmbeddedMaxSide
    // before they are embedded, and shown in a box of kPictureBox points.
    static constexpr int64_t kEmbeddedMaxPixels = 0x100000;
    static constexpr int kEmbeddedMaxSide = 1024;
    static constexpr int kPictureBox = 128;
    static constexpr const char* kTemporaryPhotoName = "___tmp___.jpg";

    ExportWithFieldsMap(std::string path, std::string imageFolder, int32_t maxRows,
                        bool embedPhotos, std::vector<ColumnHeaderMapField> mapFields);
    ~ExportWithFieldsMap();
    ExportWithFieldsMap(const ExportWithFieldsMap&) = delete;
    ExportWithFieldsMap& operator=(const ExportWithFieldsMap&) = delete;

    int32_t exportBegin(FieldsMapError& error);
    int32_t exportAContact(const ContactsObject& contact, FieldsMapError& error);
    int32_t exportEnd();
    int32_t exportGetRowNo() const { return rowNo; }
    int32_t exportGetRowNum() const { return rowNum; }

    static FieldsMapError errorWithLocalizedMessage(const std::string& message, int32_t code,
                                                    const std::vector<FormatArg>& args = {});
    // The photo file name of a contact: "<indexInPeoples>(<name>).jpg" for a
    // name of 7-bit characters, else "<indexInPeoples>.jpg".
    static std::string genImageFileName(const ContactsObject& contact);

    int32_t rowNo = 0;
    int32_t rowNum = 0;
    int32_t colNo = 0;
    int32_t colNum = 0;
    std::string exportFilePath;
    std::string imageRootPath;
    std::vector<ColumnHeaderMapField> columnMapFields;
    FieldsMapUtil fieldsMapUtil;
    bool isCSVFile = false;
    int32_t rowMaxLimit = 0;
    bool embeddingPhotos = false;

  private:
    // Embeds the photo at column c; false when it cannot be embedded.
    bool embedPhoto(const std::string& imageData, int32_t column);

    bool open_ = false;
};
