/*
 * Routes Begin, AContact and End to one of five engine readers, picked by the same kind and format
 * tests in each method, so that the three calls reach the same reader. The rows advance through
 * the engine's own rowNo and rowNum, which applyRange() narrows after begin() and readForPreview()
 * loops over.
 */
#include "oldversion/ui/import/ImportLayoutReader.h"

#include <algorithm>

ImportLayoutReader::ImportLayoutReader(ContactsUtilObject& engine, const std::string& dataFilePath,
                                       const std::string& importedRootPath, int32_t fileFormat)
    : engine_(engine),
      path_(dataFilePath),
      root_(importedRootPath),
      format_(fileFormat),
      kind_(ImportFileReader::kindOfDataFile(dataFilePath)) {}

int32_t ImportLayoutReader::begin(bool extractImages, ImportErrorObject& error) {
    switch (kind_) {
        case ImportFileReader::kWorkbook:
            if (format_ == 1) return engine_.importOutlookExcelBegin(path_, error);
            return engine_.importExcelBegin(path_, root_ + "images/", extractImages, error);
        case ImportFileReader::kVCard:
            return engine_.importVCFBegin(path_, error);
        default:
            if (format_ == 3) return engine_.importOutlookCSVBegin(path_, error);
            return engine_.importGmailCSVBegin(path_, error);
    }
}

int32_t ImportLayoutReader::aContact(std::optional<ContactsObject>& record, ImportErrorObject& error) {
    switch (kind_) {
        case ImportFileReader::kWorkbook:
            if (format_ == 1) return engine_.importOutlookExcelAContact(record, error);
            return engine_.importExcelAContact(record, error);
        case ImportFileReader::kVCard:
            return engine_.importVCFAContact(record, error);
        default:
            if (format_ == 3) return engine_.importOutlookCSVAContact(record, error);
            return engine_.importGmailCSVAContact(record, error);
    }
}

void ImportLayoutReader::end(bool removeFiles) {
    switch (kind_) {
        case ImportFileReader::kWorkbook:
            engine_.importExcelEnd(removeFiles);
            break;
        case ImportFileReader::kVCard:
            engine_.importVCFEnd(removeFiles);
            break;
        default:
            if (format_ == 3)
                engine_.importOutlookCSVEnd();
            else
                engine_.importGmailCSVEnd();
    }
}

// Needs an opened reader, since it works on the rowNo and rowNum found there. With a header row, a
// range of 5 to 10 gives firstRow 5 and rowEnd 11, because row 0 is the header; for a vCard file
// it gives 4 and 10. rowEnd is exclusive, and the minimum below keeps it from passing the file's
// end.
int32_t ImportLayoutReader::applyRange(int32_t fromRow, int32_t toRow, ImportErrorObject& error) {
    const int32_t header = hasHeaderRow() ? 1 : 0;
    const int32_t firstRow = fromRow - 1 + header;
    const int32_t rowEnd = toRow + header;
    if (kind_ == ImportFileReader::kWorkbook) {
        // A workbook's rows can be addressed directly, so the position is moved without reading;
        // it is not moved back.
        if (engine_.rowNo < firstRow) engine_.rowNo = firstRow;
    } else {
        while (engine_.rowNo < firstRow && engine_.rowNo < engine_.rowNum) {
            std::optional<ContactsObject> dropped;
            const int32_t r = aContact(dropped, error);
            if (r < 0) return r;
            if (!dropped) break;
        }
    }
    engine_.rowNum = std::min(engine_.rowNum, rowEnd);
    return 0;
}

void ImportLayoutReader::readForPreview(const std::string& dataFilePath, const std::string& importedRootPath,
                                        int32_t fileFormat, const std::string& unzipRootPath,
                                        const std::string& workFolderPath,
                                        const std::function<bool()>& keepGoing,
                                        const std::function<void(ContactsObject&, int32_t)>& take) {
    ContactsUtilObject engine;
    engine.workFolderPath = workFolderPath;
    engine.saveThumbnail = true;
    engine.loadFullImage = false;
    ImportLayoutReader reader(engine, dataFilePath, importedRootPath, fileFormat);
    ImportErrorObject error;
    if (reader.begin(true, error) == 0) {
        engine.fileRootPath = unzipRootPath;
        while (keepGoing() && engine.rowNo < engine.rowNum) {
            std::optional<ContactsObject> c;
            const int32_t r = reader.aContact(c, error);
            // A record that comes with a code other than 1 is passed over and the loop goes on,
            // unless the code is negative. keepGoing() is asked again before each row.
            if (r == 1 && c) take(*c, engine.rowNo);
            if (r < 0 || !c) break;
        }
    }
    // Reached also when begin() failed. The false keeps the extracted pictures on disk for the
    // preview.
    reader.end(false);
}
