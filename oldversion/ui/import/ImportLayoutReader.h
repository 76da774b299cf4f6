// One of the engine's layout readers (own or Outlook workbook, vCard, Gmail
// or Outlook CSV) chosen by the contact file's kind and layout code, behind
// Begin, AContact and End, for the preview and the import run.
// Used by one thread with its engine (the engine keeps the reader's state).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/ui/import/ImportFileReader.h"

class ImportLayoutReader {
  public:
    // The engine and the texts must outlive the reader.
    ImportLayoutReader(ContactsUtilObject& engine, const std::string& dataFilePath,
                       const std::string& importedRootPath, int32_t fileFormat);

    ImportFileReader::Kind kind() const { return kind_; }
    // Workbooks and CSV files carry a header row (their row 0); vCard files do not.
    bool hasHeaderRow() const { return kind_ != ImportFileReader::kVCard; }
    bool isOwnLayout() const { return kind_ == ImportFileReader::kWorkbook && format_ != 1; }

    // The own workbook layout reads its pictures from importedRootPath + "images/".
    int32_t begin(bool extractImages, ImportErrorObject& error);
    int32_t aContact(std::optional<ContactsObject>& record, ImportErrorObject& error);
    // Closes the reader; removeFiles also removes the pictures it extracted.
    void end(bool removeFiles);

    // Positions the reader on the data rows from..to (1-based, within the
    // file's rows). The CSV and vCard readers read in sequence, so the rows
    // before the range are read and dropped; a row that cannot be read
    // there gives its negative code. 0 otherwise.
    int32_t applyRange(int32_t fromRow, int32_t toRow, ImportErrorObject& error);

    // Reads a file's contacts as the preview shows them (thumbnails, no full
    // pictures; an archive's pictures from unzipRootPath; working files under
    // workFolderPath, empty for the temporary folder) on an engine of its
    // own, handing each with its row number to `take` while `keepGoing`
    // answers true; stops at the first row that cannot be read.
    static void readForPreview(const std::string& dataFilePath, const std::string& importedRootPath,
                               int32_t fileFormat, const std::string& unzipRootPath,
                               const std::string& workFolderPath,
                               const std::function<bool()>& keepGoing,
                               const std::function<void(ContactsObject&, int32_t)>& take);

  private:
    ContactsUtilObject& engine_;
    const std::string& path_;
    const std::string& root_;
    int32_t format_;
    ImportFileReader::Kind kind_;
};
