// Reader of .xlsx workbooks (SpreadsheetML packages, transitional schema).
//
// One object reads one workbook at a time: open() extracts the package into a
// work folder, follows the package and workbook relationships, lists the
// visible sheets, loads the shared strings and cell formats and makes the
// first visible sheet current. Rows are then read forward only with readRow();
// getImageCell() gives a cell of the row read last or a picture anchored to a
// cell. Every part the package names is resolved inside the work folder: a
// relationship that is external or points outside the folder counts as a
// missing part.
//
// Rows and columns are 0-based; getEndRow() and the last column handed out by
// readRow() are exclusive ends.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/xlsx/XLSXCell.h"
#include "formats/xlsx/XLSXCellXf.h"
#include "formats/xlsx/XLSXSheet.h"
#include "formats/xlsx/XlsxRowList.h"
#include "formats/xlsx/xlsx_package.h"

class XlsxNumberFormat;

namespace tinyxml2 {
class XMLDocument;
}  // namespace tinyxml2
struct XlsxAttr;
struct XlsxNode;
class XlsxTextWindow;

class XLSXFunc {
  public:
    // Cell kinds reported by formatCellValue().
    enum Kind : int32_t {
        kKindText = 0,
        kKindInteger = 1,
        kKindDecimal = 2,
        kKindDate = 3,
        kKindTime = 4,
        kKindDuration = 5,
    };

    // Limits on what a part may produce, so that a small file of repeated
    // items cannot take gigabytes: a shared strings part of more items is
    // not loaded (result -2, as one that does not parse), nor a styles part
    // whose number format code is longer than Excel allows (255 characters;
    // the byte limit leaves room for UTF-8). The package itself is bounded
    // by XlsxExtractBudget (xlsx_package.h).
    static constexpr size_t kMaxSharedStrings = size_t(1) << 22;  // 4,194,304
    static constexpr size_t kMaxFormatCodeSize = 1024;
    // The results of open for a package that would unpack to more than its
    // XlsxExtractBudget allows, that has an entry past the budget's depth,
    // and that lists more entries than the budget allows.
    static constexpr int32_t kPackageTooLarge = -108;
    static constexpr int32_t kPackageTooDeep = -114;
    static constexpr int32_t kPackageTooManyEntries = -115;

    XLSXFunc();
    ~XLSXFunc();
    XLSXFunc(const XLSXFunc&) = delete;
    XLSXFunc& operator=(const XLSXFunc&) = delete;

    // Opens the workbook at filePath, extracting it into workPath (emptied
    // first; "/" appended when missing). 0 on success, or a negative code:
    // -101 extraction failed (not a zip, corrupt, unsafe entry name: then
    // refusedEntryName() gives it), kPackageTooLarge (-108) more to write
    // than XlsxExtractBudget allows, kPackageTooDeep, kPackageTooManyEntries,
    // -102 "[Content_Types].xml" missing, -103 it does not parse or
    // "_rels/.rels" missing, -104 no Types root or "_rels/.rels" does not
    // parse, -105 no Relationships root, -106 no office document
    // relationship, -107 workbook part missing, -111 workbook relationships
    // missing, -112 they do not parse, -113 no Relationships root,
    // -121 workbook does not parse, -122 no workbook root, -123 no sheets,
    // or, when the first visible sheet cannot be loaded, its code: -131 its
    // part is missing, outside the package or does not parse, -132 no
    // worksheet root, -134 dimension without ref, -135 no sheetData, -151
    // cols without col, -152 the last col without max. A workbook without a
    // visible sheet opens with 0 and no rows. Each sheet element gives at
    // most one sheet (the first relationship of its id).
    int32_t open(const std::string& filePath, const std::string& workPath);
    // Releases the parsed sheet and removes the work folder. Returns 0.
    int32_t close();
    // Releases the parsed sheet; removes the work folder when asked. Returns 0.
    int32_t close(bool removeWorkFolder);

    // True when the workbook counts its serial days from 1904-01-01.
    bool isDate1904() const { return mDate1904; }
    int32_t getStartRow() const { return mStartRow; }
    int32_t getEndRow() const { return mEndRow; }
    // The column bound readRow hands out as lastCol.
    int32_t getEndCol() const { return mEndCol; }
    // The entry whose name would have left the work folder, when the last
    // open failed for it (with -101); else empty.
    const std::string& refusedEntryName() const { return mRefusedEntryName; }

    // Reads row rowIndex (forward only). firstCol and lastCol receive the
    // sheet's column bounds. 1 when the row is present (its cells are then
    // available through getImageCell), 0 when it is absent or hidden.
    int32_t readRow(int32_t rowIndex, int32_t& firstCol, int32_t& lastCol);

    // Work buffers of one thread parsing rows with parseRow, kept from row to
    // row so that parsing allocates little once they have grown.
    struct RowBuffers;
    std::shared_ptr<RowBuffers> newRowBuffers() const;
    // The row element of row rowIndex (forward only, as readRow): its number
    // for parseRow, or -1 when the row is absent or hidden. Nothing is parsed.
    int32_t seekRow(int32_t rowIndex);
    // Moves seekRow and readRow back before the first row element, so that
    // rows can be found again from any row on.
    void rewindRows();
    // Marks the rows before row element `element` (from seekRow) as done,
    // for a caller that reads each row once, in order: rows before it then
    // come without cells.
    void releaseRowsBefore(int32_t element);
    // Parses row element `element` (from seekRow) as row rowIndex into cells
    // (replaced; keyed by column), with the values readRow gives. The sheet
    // is read as a stream: rows are cheapest taken in order (an earlier row
    // reads the sheet again from its start).
    void parseRow(int32_t element, int32_t rowIndex, RowBuffers& buffers,
                  std::map<int32_t, XLSXCell>& cells);
    // The text of row element `element` (from seekRow), valid until the next
    // call of a member that reads rows; false (text empty) when the row
    // comes without cells. For a caller that hands rows to other threads:
    // they parse the text with parseRowText.
    bool rowText(int32_t element, std::string_view& text);
    // Parses the text of a row element (from rowText) as parseRow does. Only
    // reads this reader: several threads may parse rows at once, each with
    // its own buffers, while no other member is called.
    void parseRowText(std::string_view text, int32_t rowIndex, RowBuffers& buffers,
                      std::map<int32_t, XLSXCell>& cells) const;

    // Whether the next opens note resume points in the current sheet as they
    // scan it, for parseRowFrom: a caller that parses rows on several threads
    // asks for them before open.
    void keepResumePoints(bool keep) { mKeepResumePoints = keep; }
    // The resume point from which row element `element` (from seekRow) is
    // reached soonest: rows of one point are parsed together, from it. 0 when
    // no points were noted.
    size_t resumePointOfRow(int32_t element) const;
    // Parses row element `element` as parseRow does, reading the sheet from
    // resume point `point` (from resumePointOfRow) through a stream of the
    // buffers' own: rows of one point are cheapest taken in order. false
    // (no cells) when the row's text can no longer be read (the archive was
    // cut short or damaged since the open). Only reads this reader: several
    // threads may parse rows at once, each with its own buffers, while no
    // other member is called.
    [[nodiscard]] bool parseRowFrom(size_t point, int32_t element, int32_t rowIndex,
                                    RowBuffers& buffers,
                                    std::map<int32_t, XLSXCell>& cells) const;

    // Takes the rows of the first visible sheet while the open scans it, so
    // that a caller reading every row once needs no second pass through the
    // sheet's text. Rows come in text order, each with its span (its number,
    // whether hidden) and its text, valid during the call only; parseRowText
    // may parse them meanwhile, on any thread, until end() returns. The rows
    // of a sheet that then fails to open were handed over all the same.
    class RowSink {
      public:
        virtual ~RowSink() = default;
        // Before the first row: the size of the sheet's text.
        virtual void begin(uint64_t sheetSize) { (void)sheetSize; }
        // One row element; false stops the scan: the open then gives kStopped.
        virtual bool row(const XlsxRowSpan& span, std::string_view text) = 0;
        // After the last row (or a failure or stop), before the open changes
        // anything that parseRowText reads.
        virtual void end() {}
    };
    // The result of open when the sink stopped the scan.
    static constexpr int32_t kStopped = -109;
    // The sink of the next opens (null: none); it stays the caller's.
    void setRowSink(RowSink* sink) { mRowSink = sink; }
    // Asked before each entry of the package's extraction by the next opens:
    // true ends the open with kStopped (empty: never asked).
    void setStopCheck(std::function<bool()> check) { mStopCheck = std::move(check); }

    // How much of a large part is read at a time (the buffer that holds the
    // text of the rows being read); for tests, which set a few bytes to cut
    // every construct of a sheet at a buffer boundary. Applies from the next open.
    void setStreamChunk(size_t bytes) { mStreamChunk = bytes ? bytes : 1; }

    // The picture anchored at (row, col) and/or the cell at col of the row
    // read last. true when either exists; the out texts are untouched otherwise.
    // For a picture, type is "image" and path the full path of its file.
    bool getImageCell(int32_t row, int32_t col, std::string& type, std::string& value,
                      std::string& rawValue, std::string& path) const;

    // The full path of the picture anchored at (row, col), as getImageCell
    // gives it; false (path untouched) when there is none.
    bool getPicturePath(int32_t row, int32_t col, std::string& path) const;

    // Renders a stored cell value with the number format of xf. kind receives
    // one of Kind. false (out left untouched) when the format cannot be applied.
    static bool formatCellValue(const XLSXCellXf& xf, const std::string& value, std::string& out,
                                int32_t& kind);

    // What open() found; for callers that list sheets and for diagnostics.
    const std::vector<XLSXSheet>& getSheets() const { return mSheets; }
    // The shared strings, as copies (for diagnostics and tests).
    std::vector<std::string> getSharedStrings() const;
    size_t sharedStringCount() const { return mSstEnds.size(); }
    // Shared string i (< sharedStringCount()), valid until the next open.
    std::string_view sharedString(size_t i) const {
        const size_t begin = i == 0 ? 0 : mSstEnds[i - 1];
        return std::string_view(mSstText).substr(begin, mSstEnds[i] - begin);
    }
    const std::vector<XLSXCellXf>& getCellXfs() const { return mCellXfs; }
    const std::map<int32_t, XLSXCell>& getCurrentRowCells() const { return mCurRowCells; }
    const std::map<std::string, XLSXCell>& getImageCells() const { return mImageCells; }
    const std::string& getWorkbookRoot() const { return mWorkbookRoot; }
    const std::string& getWorkPath() const { return mWorkPath; }

  private:
    struct Relationship {
        std::string id;
        std::string type;
        std::string target;  // as written
        std::string part;    // resolved path inside the work folder, relative; empty if refused
    };
    struct Sheet;

    void reset();
    int32_t openPackage(const std::string& filePath);
    // The text of a part as a window on its stream: inflated from the
    // archive when the extraction left it there, otherwise read from its file
    // in the work folder. null when neither is there.
    std::unique_ptr<XlsxTextWindow> partWindow(const std::string& part) const;
    // Notes that a part was read whole: a stream that fails, or parts never
    // read whole, fail the open as a damaged archive (checkKeptParts).
    void partRead(const std::string& part, int32_t streamResult);
    // Reads every part left in the archive that was not read whole, to its
    // end; false when one of them (or one read before) is damaged.
    bool checkKeptParts();
    // The part left in the archive for the file at path (a full path in the
    // work folder), or null when the part was written out or is not there.
    const XlsxPartEntry* keptPart(const std::string& path) const;
    // Parses the part at path (a full path in the work folder) from its kept
    // text or its file, with the codes of xlsx_load_xml.
    int32_t loadXml(const std::string& path, tinyxml2::XMLDocument& doc);
    // True when the part at path is kept or a readable file.
    bool partExists(const std::string& path) const;
    int32_t loadSharedStrings();
    int32_t loadStyles();
    int32_t openWorkbook(const std::string& filePath);
    int32_t loadSheet(int32_t sheetIndex);
    int32_t loadPictures(const std::string& sheetPart);
    void unloadSheet();
    // Reads the cells of the row element that starts at begin in xml (which
    // ends with that row) straight from the text into cells, which holds an
    // earlier row's cells: their entries are reused. false, with cells holding
    // some of each row's, when the row holds a form that only the general
    // parse reads.
    bool parseRowCells(std::string_view xml, size_t begin, int32_t rowIndex, RowBuffers& buffers,
                       std::map<int32_t, XLSXCell>& cells) const;
    // The attributes of a c element that a cell is made of, as written (the
    // first of each name); a missing one is null.
    struct CellAttrs {
        const std::string_view* r = nullptr;
        const std::string_view* t = nullptr;
        const std::string_view* s = nullptr;
        // The values hold no '&' or carriage return: they read as written.
        bool plain = false;
    };
    // Those of attrs (views into it).
    static CellAttrs cellAttrs(const std::vector<XlsxAttr>& attrs);
    // Adds the cell of a c element with attributes attrs, its first v child
    // (or null) and, from the general parse, its first is child (isNode in
    // nodes, or -1), unless its column already has a cell or it shows nothing.
    // With reuse, cells holds this row's cells before *reuse and an earlier
    // row's from it on: those of columns before the cell's go to the pool, a
    // cell of the column *reuse then holds takes its place (reuse moves past
    // it), and a new entry goes in before *reuse.
    // An inline string of one plain t (no attributes, no runs) comes as
    // that t alone (plainT), read as the is child it stands for. plainText:
    // the text of vNode or plainT holds no '&', carriage return or markup.
    void addCell(const CellAttrs& attrs, const XlsxNode* vNode, const XlsxNode* plainT,
                 const std::vector<XlsxNode>* nodes, int32_t isNode, int32_t rowIndex,
                 RowBuffers& buffers, std::map<int32_t, XLSXCell>& cells,
                 std::map<int32_t, XLSXCell>::iterator* reuse = nullptr,
                 bool plainText = false) const;

    std::string mWorkbookRoot;       // full path of the workbook part's folder, ending in "/"
    std::string mWorkPath;           // work folder, ending in "/"
    std::string mRefusedEntryName;   // see refusedEntryName()
    std::string mSharedStringsPath;  // full path of the shared strings part, or empty
    std::string mStylesPath;         // full path of the styles part, or empty
    std::string mDrawingRootPath;    // folder of the current sheet's drawing, ending in "/"
    int32_t mStartRow = 0;
    int32_t mEndRow = 0;
    int32_t mStartCol = 0;
    int32_t mEndCol = 0;
    std::unique_ptr<Sheet> mSheet;  // the current worksheet, parsed row by row
    int32_t mCurRow = 0;
    std::map<int32_t, XLSXCell> mCurRowCells;
    // The shared strings one after another in one text, each ending where
    // mSstEnds says: a table of many short strings takes little more than
    // their own bytes.
    std::string mSstText;
    std::vector<size_t> mSstEnds;
    std::vector<XLSXCellXf> mCellXfs;
    // By cell format: its number format, read once for all the entries of
    // one code; none where values show as stored (no code, or "General").
    std::vector<std::shared_ptr<const XlsxNumberFormat>> mCellFormats;
    std::vector<XLSXSheet> mSheets;
    std::map<std::string, XLSXCell> mImageCells;
    std::map<std::string, std::string> mImagePaths;  // picture key to full image path
    bool mDate1904 = false;                          // the workbook counts serial days from 1904

    std::string mWorkbookPart;  // relative to the work folder
    std::string mSharedStringsPart;
    std::string mStylesPart;
    std::vector<Relationship> mWorkbookRels;
    // Large parts left in the archive, until open() has loaded what it needs,
    // and those of them read whole (their sizes and CRCs checked).
    XlsxPartTexts mPartTexts;
    std::vector<std::string> mPartsRead;
    bool mDamagedPart = false;  // a part's stream failed during this open
    size_t mStreamChunk;
    bool mKeepResumePoints = false;
    RowSink* mRowSink = nullptr;
    std::function<bool()> mStopCheck;
};
