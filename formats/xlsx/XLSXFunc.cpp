#include "formats/xlsx/XLSXFunc.h"

#include <fcntl.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_map>

#include "formats/xlsx/XlsxFileMap.h"
#include "formats/xlsx/xlsx_numfmt.h"
#include "formats/xlsx/xlsx_package.h"
#include "formats/xlsx/xlsx_xml.h"
#include "platform/native/util_native.h"

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

constexpr const char* kRelOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char* kRelSharedStrings =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
constexpr const char* kRelStyles =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr const char* kRelDrawing =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
constexpr const char* kRelImage =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// Built-in number formats, in the order the format table is filled.
const char* const kBuiltinFormats[][2] = {
    {"0", "General"},
    {"1", "0"},
    {"2", "0.00"},
    {"3", "#,##0"},
    {"4", "#,##0.00"},
    {"9", "0%"},
    {"10", "0.00%"},
    {"11", "0.00E+00"},
    {"12", "# ?/?"},
    {"13", "# ?\?/?\?"},
    {"14", "mm-dd-yy"},
    {"15", "d-mmm-yy"},
    {"16", "d-mmm"},
    {"17", "mmm-yy"},
    {"18", "h:mm AM/PM"},
    {"19", "h:mm:ss AM/PM"},
    {"20", "h:mm"},
    {"21", "h:mm:ss"},
    {"22", "m/d/yy h:mm"},
    {"37", "#,##0 ;(#,##0)"},
    {"38", "#,##0 ;[Red](#,##0)"},
    {"39", "#,##0.00;(#,##0.00)"},
    {"40", "#,##0.00;[Red](#,##0.00)"},
    {"45", "mm:ss"},
    {"46", "[h]:mm:ss"},
    {"47", "mmss.0"},
    {"48", "##0.0E+0"},
    {"49", "@"},
};

// The type names a cell is given, as strings: a cell's type is assigned
// from them without measuring a C string each time.
const std::string kKindTypes[] = {"text", "integer", "decimal", "date", "time", "duration"};
const std::string kBooleanType = "boolean";

bool attrEquals(const XMLElement* e, const char* name, const char* value) {
    const char* v = e->Attribute(name);
    return v && std::strcmp(v, value) == 0;
}

// A relationship whose target lies outside the package is never followed.
bool isExternal(const XMLElement* rel) {
    return attrEquals(rel, "TargetMode", "External");
}

// Name without its namespace prefix: writers choose prefixes freely (openpyxl
// writes the drawing in the default namespace, Excel with "xdr:").
const char* localName(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool isNamed(const XMLElement* e, const char* local) {
    return std::strcmp(localName(e->Name()), local) == 0;
}

const XMLElement* childNamed(const XMLElement* parent, const char* local) {
    if (!parent) return nullptr;
    for (const XMLElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement())
        if (isNamed(e, local)) return e;
    return nullptr;
}

const char* attributeNamed(const XMLElement* e, const char* local) {
    if (!e) return nullptr;
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next())
        if (std::strcmp(localName(a->Name()), local) == 0) return a->Value();
    return nullptr;
}

std::string imageKey(int32_t row, int32_t col) {
    char key[32];
    std::snprintf(key, sizeof key, "%d,%d", row, col);
    return key;
}

// Text of a shared string item or an inline string: the first t of every run,
// or, without runs, the t children themselves (allChildren) or the first one.
// The text replaces out.
void richText(const std::vector<XlsxNode>& nodes, int32_t item, bool allChildren,
              std::string& out) {
    out.clear();
    bool hasRuns = false;
    const int32_t first = nodes[static_cast<size_t>(item)].firstChild;
    for (int32_t c = first; c >= 0; c = nodes[static_cast<size_t>(c)].nextSibling) {
        if (nodes[static_cast<size_t>(c)].name != "r") continue;
        hasRuns = true;
        xlsx_append_t_text(nodes, xlsx_child(nodes, c, "t"), out);
    }
    if (hasRuns && (allChildren || !out.empty())) return;
    for (int32_t c = first; c >= 0; c = nodes[static_cast<size_t>(c)].nextSibling) {
        if (nodes[static_cast<size_t>(c)].name != "t") continue;
        xlsx_append_t_text(nodes, c, out);
        if (!allChildren) break;
    }
}

}  // namespace

// The current worksheet: its text mapped from the work folder, the row
// elements found by one scan, and the row element at which reading stands.
// Each row is parsed on its own when it is read, so memory stays close to the
// size of the sheet's text however many rows it has.
struct XLSXFunc::Sheet {
    std::unique_ptr<XlsxTextWindow> window;  // the sheet's text, read as a stream
    // Where the sheet's text comes from, for the streams of parseRowFrom:
    // the entry left in the archive (read through the archive as it was
    // opened), or the file in the work folder.
    bool kept = false;
    XlsxPartEntry entry;
    int archiveFd = -1;
    std::string filePath;
    std::vector<XlsxResumePoint> points;  // noted by the scan when asked, in text order
    XlsxSheetLayout layout;
    size_t cursor = 0;                    // index into layout.rows of the current row element
    size_t released = 0;                  // text offset before which the rows are done
    std::shared_ptr<RowBuffers> buffers;  // for readRow

    Sheet() = default;
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;
    ~Sheet() {
        if (archiveFd >= 0) ::close(archiveFd);
    }
};

struct XLSXFunc::RowBuffers {
    std::vector<XlsxNode> nodes;
    std::vector<XlsxAttr> attrs;
    // Texts of the cell being read, kept from cell to cell so that reading a
    // row allocates nothing once they have grown.
    std::string ref, type, sText, v, value, serial, rendered;
    // Map entries of earlier rows, reused with their text buffers for the next rows.
    std::vector<std::map<int32_t, XLSXCell>::node_type> pool;
    // The sheet's text as parseRowFrom reads it, and the resume point it
    // was last started from.
    std::unique_ptr<XlsxTextWindow> window;
    size_t windowPoint = SIZE_MAX;

    // Empties the cells into the pool.
    void recycle(std::map<int32_t, XLSXCell>& cells) {
        while (!cells.empty()) pool.push_back(cells.extract(cells.begin()));
    }
};

namespace {

// Resume points lie at least this far apart, and a sheet has about
// kResumePointCount of them at most, so that they cost a few MB whatever its size.
constexpr uint64_t kResumePointMinEvery = uint64_t(256) << 10;
constexpr uint64_t kResumePointCount = 64;
// The pieces in which parseRowFrom reads the sheet.
constexpr size_t kRowStreamChunk = size_t(256) << 10;

uint64_t resumePointEvery(const XlsxTextWindow& window) {
    return std::max(kResumePointMinEvery, window.partSize() / kResumePointCount);
}

}  // namespace

XLSXFunc::XLSXFunc() : mStreamChunk(XlsxTextWindow::kDefaultChunk) {}

XLSXFunc::~XLSXFunc() = default;

void XLSXFunc::reset() {
    mSheet.reset();
    mPartTexts.clear();
    mPartsRead.clear();
    mDamagedPart = false;
    mCurRow = 0;
    mCurRowCells.clear();
    mSstText = std::string();
    mSstEnds = std::vector<size_t>();
    mCellXfs.clear();
    mCellFormats.clear();
    mSheets.clear();
    mImageCells.clear();
    mImagePaths.clear();
    mWorkbookRels.clear();
    mWorkbookRoot.clear();
    mSharedStringsPath.clear();
    mStylesPath.clear();
    mDrawingRootPath.clear();
    mWorkbookPart.clear();
    mSharedStringsPart.clear();
    mStylesPart.clear();
    mStartRow = mEndRow = mStartCol = mEndCol = 0;
    mDate1904 = false;
}

int32_t XLSXFunc::open(const std::string& filePath, const std::string& workPath) {
    mRefusedEntryName.clear();
    // The work folder is emptied first: an empty name would mean the root.
    if (workPath.empty()) return -101;
    mWorkPath = workPath;
    if (mWorkPath.empty() || mWorkPath.back() != '/') mWorkPath += '/';
    reset();
    xlsx_remove_tree(mWorkPath);
    if (!xlsx_make_dirs(mWorkPath)) return -101;
    // The parts left in the archive serve this open only, whichever way it ends.
    struct DropParts {
        XlsxPartTexts& parts;
        ~DropParts() { parts.clear(); }
    } dropParts{mPartTexts};
    const int32_t result = openWorkbook(filePath);
    if (result == kPackageTooLarge || result == kPackageTooDeep ||
        result == kPackageTooManyEntries || result == -101 || result == kStopped)
        return result;
    // Parts left in the archive are inflated only as they are read: one
    // that turns out damaged fails the open as it would have failed the
    // extraction, whatever else was found.
    if (!checkKeptParts()) {
        reset();
        return -101;
    }
    return result;
}

int32_t XLSXFunc::openWorkbook(const std::string& filePath) {
    int32_t result = openPackage(filePath);
    if (result != 0) return result;
    loadSharedStrings();
    loadStyles();

    XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    int32_t load = loadXml(mWorkPath + mWorkbookPart, doc);
    if (load != kXlsxLoadOk) return -121;
    const XMLElement* workbook = doc.FirstChildElement("workbook");
    if (!workbook) return -122;
    const XMLElement* sheets = workbook->FirstChildElement("sheets");
    if (!sheets) return -123;
    // Workbooks made on older Macs count dates from 1904; rendering them in
    // the 1900 system would move every date by four years.
    if (const XMLElement* pr = workbook->FirstChildElement("workbookPr"))
        mDate1904 = attrEquals(pr, "date1904", "1") || attrEquals(pr, "date1904", "true");
    // Relationships by id: the first of an id counts (ids are unique in a
    // sound package), and each sheet gives one entry however many
    // relationships repeat its id.
    std::unordered_map<std::string_view, const Relationship*> relsById;
    relsById.reserve(mWorkbookRels.size());
    for (const Relationship& rel : mWorkbookRels) relsById.emplace(rel.id, &rel);
    for (const XMLElement* s = sheets->FirstChildElement("sheet"); s;
         s = s->NextSiblingElement("sheet")) {
        if (attrEquals(s, "state", "hidden") || attrEquals(s, "state", "veryHidden")) continue;
        const char* rid = s->Attribute("r:id");
        const char* name = s->Attribute("name");
        if (!rid || !name) continue;
        auto rel = relsById.find(rid);
        if (rel == relsById.end()) continue;
        XLSXSheet sheet;
        sheet.id = rid;
        sheet.target = rel->second->target;
        sheet.name = name;
        mSheets.push_back(std::move(sheet));
    }
    // A workbook with no visible sheet opens empty; a visible sheet that
    // cannot be loaded fails the open with the sheet's code, rather than
    // reading as a sheet without rows.
    if (mSheets.empty()) return 0;
    return loadSheet(0);
}

int32_t XLSXFunc::openPackage(const std::string& filePath) {
    const int32_t extracted =
        xlsx_extract_package(filePath, mWorkPath, &mPartTexts, &mRefusedEntryName, mStopCheck);
    if (extracted == kXlsxExtractStopped) return kStopped;
    if (extracted == kXlsxExtractTooLarge) return kPackageTooLarge;
    if (extracted == kXlsxExtractTooDeep) return kPackageTooDeep;
    if (extracted == kXlsxExtractTooManyEntries) return kPackageTooManyEntries;
    if (extracted != kXlsxExtractOk) return -101;

    XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    int32_t load = loadXml(mWorkPath + "[Content_Types].xml", doc);
    if (load == kXlsxLoadMissing) return -102;
    if (load == kXlsxLoadBadXml) return -103;
    const XMLElement* types = doc.FirstChildElement("Types");
    if (!types) return -104;
    // The package's content types go to the log as one line per open: each
    // Default as its extension and type, each Override as its part name and
    // type (a missing attribute left out), separated by "; ".
    std::string contentTypes = "xlsx content types:";
    bool firstEntry = true;
    for (const XMLElement* e = types->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* first = nullptr;
        if (std::strcmp(e->Name(), "Default") == 0)
            first = e->Attribute("Extension");
        else if (std::strcmp(e->Name(), "Override") == 0)
            first = e->Attribute("PartName");
        else
            continue;
        const char* contentType = e->Attribute("ContentType");
        contentTypes += firstEntry ? " " : "; ";
        firstEntry = false;
        if (first) contentTypes += first;
        if (first && contentType) contentTypes += ' ';
        if (contentType) contentTypes += contentType;
    }
    util_log_native(contentTypes);

    load = loadXml(mWorkPath + "_rels/.rels", doc);
    if (load == kXlsxLoadMissing) return -103;
    if (load == kXlsxLoadBadXml) return -104;
    const XMLElement* rels = doc.FirstChildElement("Relationships");
    if (!rels) return -105;
    const XMLElement* office = nullptr;
    for (const XMLElement* r = rels->FirstChildElement("Relationship"); r;
         r = r->NextSiblingElement("Relationship")) {
        if (attrEquals(r, "Type", kRelOfficeDocument)) {
            office = r;
            break;
        }
    }
    const char* target = office ? office->Attribute("Target") : nullptr;
    if (!target || !*target) return -106;
    if (isExternal(office) || !xlsx_resolve_target("", target, mWorkbookPart) ||
        !partExists(mWorkPath + mWorkbookPart))
        return -107;
    const std::string workbookFolder = xlsx_folder_of(mWorkbookPart);
    mWorkbookRoot = mWorkPath + workbookFolder;

    load = loadXml(mWorkbookRoot + "_rels/workbook.xml.rels", doc);
    if (load == kXlsxLoadMissing) return -111;
    if (load == kXlsxLoadBadXml) return -112;
    rels = doc.FirstChildElement("Relationships");
    if (!rels) return -113;
    for (const XMLElement* r = rels->FirstChildElement("Relationship"); r;
         r = r->NextSiblingElement("Relationship")) {
        const char* id = r->Attribute("Id");
        const char* type = r->Attribute("Type");
        const char* relTarget = r->Attribute("Target");
        if (!id || !type || !relTarget) continue;
        Relationship rel{id, type, relTarget, std::string()};
        // Refused targets keep an empty part: the part then counts as missing.
        if (!isExternal(r)) xlsx_resolve_target(workbookFolder, relTarget, rel.part);
        if (rel.type == kRelSharedStrings) {
            mSharedStringsPart = rel.part;
            mSharedStringsPath = mWorkbookRoot + rel.target;
        } else if (rel.type == kRelStyles) {
            mStylesPart = rel.part;
            mStylesPath = mWorkbookRoot + rel.target;
        }
        mWorkbookRels.push_back(std::move(rel));
    }
    return 0;
}

const XlsxPartEntry* XLSXFunc::keptPart(const std::string& path) const {
    if (mPartTexts.empty() || path.compare(0, mWorkPath.size(), mWorkPath) != 0) return nullptr;
    std::string part;
    if (!xlsx_resolve_target("", path.substr(mWorkPath.size()), part)) return nullptr;
    auto kept = mPartTexts.find(part);
    return kept != mPartTexts.end() ? &kept->second : nullptr;
}

int32_t XLSXFunc::loadXml(const std::string& path, XMLDocument& doc) {
    const XlsxPartEntry* kept = keptPart(path);
    if (!kept) return xlsx_load_xml(path, doc);
    // A part the tree parser reads is held whole in any case.
    std::string text;
    XlsxPartStream stream;
    int64_t n = stream.openEntry(*kept) ? 0 : XlsxPartStream::kUnreadable;
    if (n == 0) {
        text.resize(static_cast<size_t>(kept->size) + 1);
        size_t filled = 0;
        while ((n = stream.read(text.data() + filled, text.size() - filled)) > 0)
            filled += static_cast<size_t>(n);
        text.resize(filled);
    }
    if (n < 0) {
        mDamagedPart = true;
        doc.Clear();
        return kXlsxLoadBadXml;
    }
    std::string part;
    if (xlsx_resolve_target("", path.substr(mWorkPath.size()), part)) mPartsRead.push_back(part);
    return xlsx_load_xml_text(text, path, doc);
}

bool XLSXFunc::partExists(const std::string& path) const {
    return keptPart(path) != nullptr || xlsx_part_exists(path);
}

std::unique_ptr<XlsxTextWindow> XLSXFunc::partWindow(const std::string& part) const {
    auto stream = std::make_unique<XlsxPartStream>();
    auto kept = mPartTexts.find(part);
    if (kept != mPartTexts.end() ? !stream->openEntry(kept->second)
                                 : !stream->openFile(mWorkPath + part))
        return nullptr;
    return std::make_unique<XlsxTextWindow>(std::move(stream), mStreamChunk);
}

void XLSXFunc::partRead(const std::string& part, int32_t streamResult) {
    if (streamResult < 0)
        mDamagedPart = true;
    else if (mPartTexts.count(part))
        mPartsRead.push_back(part);
}

bool XLSXFunc::checkKeptParts() {
    if (mDamagedPart) return false;
    std::vector<char> scratch;
    for (const auto& [part, entry] : mPartTexts) {
        if (std::find(mPartsRead.begin(), mPartsRead.end(), part) != mPartsRead.end()) continue;
        XlsxPartStream stream;
        if (!stream.openEntry(entry)) return false;
        scratch.resize(size_t(1) << 16);
        int64_t n;
        while ((n = stream.read(scratch.data(), scratch.size())) > 0) {
        }
        if (n < 0) return false;
    }
    return true;
}

int32_t XLSXFunc::loadSharedStrings() {
    if (mSharedStringsPath.empty()) return 0;
    if (mSharedStringsPart.empty()) return -1;
    // Read with the light parser, one item at a time: a large table of
    // strings would take many times its size as a tinyxml2 tree.
    const std::string path = mWorkPath + mSharedStringsPart;
    std::unique_ptr<XlsxTextWindow> window = partWindow(mSharedStringsPart);
    if (!window) return -1;
    std::string text, item;
    std::vector<size_t> ends;
    bool tooMany = false;
    std::string rootName;
    const int32_t read = xlsx_for_each_child_stream(
        *window, "sst", rootName, [&](const std::vector<XlsxNode>& nodes) {
        if (nodes[0].name != "si" || tooMany) return;
        if (ends.size() >= kMaxSharedStrings) {
            tooMany = true;
            text = std::string();
            ends = std::vector<size_t>();
            return;
        }
        richText(nodes, 0, true, item);
        text += item;
        ends.push_back(text.size());
    });
    if (read >= 0 && window->atEnd()) partRead(mSharedStringsPart, 0);
    if (read < 0) partRead(mSharedStringsPart, read);
    if (read == 0 && !rootName.empty() && rootName != "sst") return -3;
    if (read != 1 || tooMany) {
        util_log_native("LoadFile " + path + " fail, errorId = " +
                        std::to_string(static_cast<int>(tinyxml2::XML_ERROR_PARSING)));
        return -2;
    }
    mSstText.swap(text);
    mSstEnds.swap(ends);
    return 0;
}

std::vector<std::string> XLSXFunc::getSharedStrings() const {
    std::vector<std::string> strings;
    strings.reserve(mSstEnds.size());
    for (size_t i = 0; i < mSstEnds.size(); ++i) strings.emplace_back(sharedString(i));
    return strings;
}

int32_t XLSXFunc::loadStyles() {
    if (mStylesPath.empty()) return 0;
    if (mStylesPart.empty()) return -1;
    XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    int32_t load = loadXml(mWorkPath + mStylesPart, doc);
    if (load == kXlsxLoadMissing) return -1;
    if (load == kXlsxLoadBadXml) return -2;
    const XMLElement* styleSheet = doc.FirstChildElement("styleSheet");
    if (!styleSheet) return -3;
    // Without numFmts the workbook uses built-in formats only (Excel writes
    // the element only for formats of its own): the cells still get them.
    const XMLElement* numFmts = styleSheet->FirstChildElement("numFmts");
    // The format table by id text (each id once: a later definition replaces
    // the code), so that every look-up is by key.
    std::unordered_map<std::string, std::string> formats;
    for (const auto& f : kBuiltinFormats) formats.emplace(f[0], f[1]);
    for (const XMLElement* f = numFmts ? numFmts->FirstChildElement("numFmt") : nullptr; f;
         f = f->NextSiblingElement("numFmt")) {
        const char* id = f->Attribute("numFmtId");
        const char* code = f->Attribute("formatCode");
        if (!id || !code) continue;
        // Every xf copies its code: a long code repeated by many xfs would
        // take many times the part's size.
        if (std::strlen(code) > kMaxFormatCodeSize) return -2;
        formats[id] = code;
    }
    const XMLElement* cellXfs = styleSheet->FirstChildElement("cellXfs");
    if (!cellXfs) return -5;
    std::vector<XLSXCellXf> xfs;
    std::vector<std::shared_ptr<const XlsxNumberFormat>> cellFormats;
    std::unordered_map<std::string, std::shared_ptr<const XlsxNumberFormat>> read;
    for (const XMLElement* xf = cellXfs->FirstChildElement("xf"); xf;
         xf = xf->NextSiblingElement("xf")) {
        XLSXCellXf cellXf;
        if (const char* id = xf->Attribute("numFmtId")) {
            auto entry = formats.find(id);
            if (entry != formats.end()) cellXf.formatCode = entry->second;
        }
        std::shared_ptr<const XlsxNumberFormat> format;
        if (!cellXf.formatCode.empty() && cellXf.formatCode != "General") {
            auto& shared = read[cellXf.formatCode];
            if (!shared) shared = std::make_shared<const XlsxNumberFormat>(cellXf.formatCode);
            format = shared;
        }
        cellFormats.push_back(std::move(format));
        xfs.push_back(std::move(cellXf));
    }
    mCellXfs.swap(xfs);
    mCellFormats.swap(cellFormats);
    return 0;
}

int32_t XLSXFunc::loadSheet(int32_t sheetIndex) {
    if (sheetIndex < 0 || sheetIndex >= static_cast<int32_t>(mSheets.size())) return -125;
    mSheet.reset();
    mCurRow = 0;
    std::string part;
    bool inside = false;
    for (const Relationship& rel : mWorkbookRels) {
        if (rel.id == mSheets[static_cast<size_t>(sheetIndex)].id && !rel.part.empty()) {
            part = rel.part;
            inside = true;
            break;
        }
    }
    if (!inside) return -131;
    loadPictures(part);

    auto sheet = std::make_unique<Sheet>();
    sheet->buffers = newRowBuffers();
    sheet->window = partWindow(part);
    if (!sheet->window) return -131;
    auto kept = mPartTexts.find(part);
    sheet->kept = kept != mPartTexts.end();
    if (sheet->kept) {
        sheet->entry = kept->second;
        sheet->archiveFd = ::open(sheet->entry.archive.c_str(), O_RDONLY | O_CLOEXEC);
    }
    sheet->filePath = mWorkPath + part;
    if (mKeepResumePoints) sheet->window->keepResumePoints(resumePointEvery(*sheet->window));
    int32_t scanned = 0;
    if (mRowSink) {
        RowSink& sink = *mRowSink;
        sink.begin(sheet->window->partSize());
        scanned = xlsx_scan_sheet_stream(
            *sheet->window, sheet->layout,
            [&sink](const XlsxRowSpan& span, std::string_view text) { return sink.row(span, text); });
        sink.end();
        if (scanned == kXlsxScanStopped) return kStopped;
    } else {
        scanned = xlsx_scan_sheet_stream(*sheet->window, sheet->layout);
    }
    if (mKeepResumePoints) {
        sheet->points = sheet->window->takeResumePoints();
        sheet->window->keepResumePoints(0);
    }
    if (scanned == 1) partRead(part, 0);
    if (scanned < 0) partRead(part, scanned);
    if (scanned != 1) {
        util_log_native("LoadFile " + (mWorkPath + part) + " fail, errorId = " +
                        std::to_string(static_cast<int>(tinyxml2::XML_ERROR_PARSING)));
        return -131;
    }
    const XlsxSheetLayout& layout = sheet->layout;
    if (!layout.rootIsWorksheet) return -132;
    int32_t endRow = 0, endCol = 0;
    if (layout.hasDimension) {
        if (!layout.dimensionHasRef) return -134;
        std::vector<std::string> parts;
        xlsx_split(layout.dimensionRef, ':', parts);
        if (parts.size() == 2) xlsx_parse_cell_ref(parts[1].c_str(), endCol, endRow);
    } else if (layout.hasCols) {
        if (!layout.colsHasCol) return -151;
        if (!layout.lastColHasMax) return -152;
        if (layout.lastColMax > 0 && layout.lastColMax <= 16384) endCol = layout.lastColMax;
    }
    if (!layout.hasSheetData) return -135;
    // The stored bounds may be missing or short of the cells actually present
    // (a one-cell dimension, no dimension at all): the rows and cells found
    // widen them so that no row is silently dropped.
    if (layout.maxRowR > endRow) endRow = layout.maxRowR;
    if (layout.maxCellCol > endCol) endCol = layout.maxCellCol;
    mStartRow = 0;
    mStartCol = 0;
    mEndRow = endRow;
    mEndCol = endCol;
    mSheet = std::move(sheet);
    return 0;
}

int32_t XLSXFunc::loadPictures(const std::string& sheetPart) {
    const std::string sheetFolder = xlsx_folder_of(sheetPart);
    XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    int32_t load = loadXml(
        mWorkPath + sheetFolder + "_rels/" + xlsx_file_name_of(sheetPart) + ".rels", doc);
    if (load == kXlsxLoadMissing) return -1;
    if (load == kXlsxLoadBadXml) return -2;
    const XMLElement* rels = doc.FirstChildElement("Relationships");
    if (!rels) return -3;
    const XMLElement* drawingRel = nullptr;
    for (const XMLElement* r = rels->FirstChildElement("Relationship"); r;
         r = r->NextSiblingElement("Relationship")) {
        if (r->Attribute("Type") && r->Attribute("Target") && attrEquals(r, "Type", kRelDrawing)) {
            drawingRel = r;
            break;
        }
    }
    if (!drawingRel) return 0;
    std::string drawingPart;
    if (isExternal(drawingRel) ||
        !xlsx_resolve_target(sheetFolder, drawingRel->Attribute("Target"), drawingPart))
        return -11;
    const std::string drawingFolder = xlsx_folder_of(drawingPart);
    mDrawingRootPath = mWorkPath + drawingFolder;
    const std::string drawingName = xlsx_file_name_of(drawingPart);

    load = loadXml(mDrawingRootPath + "_rels/" + drawingName + ".rels", doc);
    if (load == kXlsxLoadMissing) return -11;
    if (load == kXlsxLoadBadXml) return -12;
    rels = doc.FirstChildElement("Relationships");
    if (!rels) return -13;
    struct Image {
        std::string target;
        std::string part;  // empty when the target is refused
    };
    std::map<std::string, Image> images;
    for (const XMLElement* r = rels->FirstChildElement("Relationship"); r;
         r = r->NextSiblingElement("Relationship")) {
        const char* id = r->Attribute("Id");
        const char* target = r->Attribute("Target");
        if (!id || !r->Attribute("Type") || !target || !attrEquals(r, "Type", kRelImage)) continue;
        if (images.count(id)) continue;
        Image image{target, std::string()};
        if (!isExternal(r)) xlsx_resolve_target(drawingFolder, target, image.part);
        images.emplace(id, std::move(image));
    }

    load = loadXml(mDrawingRootPath + drawingName, doc);
    if (load == kXlsxLoadMissing) return -21;
    if (load == kXlsxLoadBadXml) return -22;
    const XMLElement* wsDr = doc.RootElement();
    if (!wsDr || !isNamed(wsDr, "wsDr")) return -23;
    for (const XMLElement* anchor = wsDr->FirstChildElement(); anchor;
         anchor = anchor->NextSiblingElement()) {
        if (!isNamed(anchor, "twoCellAnchor") && !isNamed(anchor, "oneCellAnchor")) continue;
        int32_t row = -1, col = -1;
        if (const XMLElement* from = childNamed(anchor, "from")) {
            const XMLElement* r = childNamed(from, "row");
            const XMLElement* c = childNamed(from, "col");
            if (r && r->GetText()) row = xlsx_parse_int(r->GetText());
            if (c && c->GetText()) col = xlsx_parse_int(c->GetText());
        }
        const XMLElement* blip =
            childNamed(childNamed(childNamed(anchor, "pic"), "blipFill"), "blip");
        const char* embed = attributeNamed(blip, "embed");
        if (row < 0 || col < 0 || !embed) continue;
        auto image = images.find(embed);
        // An image outside the package is treated as absent.
        if (image == images.end() || image->second.part.empty()) continue;
        std::string key = imageKey(row, col);
        if (mImageCells.count(key)) continue;
        XLSXCell cell;
        cell.row = row;
        cell.col = col;
        cell.type = "image";
        cell.imageTarget = image->second.target;
        mImageCells.emplace(key, std::move(cell));
        mImagePaths.emplace(key, mWorkPath + image->second.part);
    }
    return 0;
}

std::shared_ptr<XLSXFunc::RowBuffers> XLSXFunc::newRowBuffers() const {
    return std::make_shared<RowBuffers>();
}

int32_t XLSXFunc::readRow(int32_t rowIndex, int32_t& firstCol, int32_t& lastCol) {
    firstCol = mStartCol;
    lastCol = mEndCol;
    mCurRow = rowIndex;
    const int32_t element = seekRow(rowIndex);
    if (element < 0) {
        if (mSheet)
            mSheet->buffers->recycle(mCurRowCells);
        else
            mCurRowCells.clear();
        return 0;
    }
    parseRow(element, rowIndex, *mSheet->buffers, mCurRowCells);
    return 1;
}

int32_t XLSXFunc::seekRow(int32_t rowIndex) {
    if (!mSheet) return -1;
    const XlsxRowList& rows = mSheet->layout.rows;
    const int64_t wanted = static_cast<int64_t>(rowIndex) + 1;
    while (mSheet->cursor < rows.size()) {
        const XlsxRowSpan& row = rows[mSheet->cursor];
        if (row.hidden || !row.hasR || row.r <= rowIndex) {
            ++mSheet->cursor;
            continue;
        }
        if (row.r > wanted) return -1;
        return static_cast<int32_t>(mSheet->cursor);
    }
    return -1;
}

void XLSXFunc::releaseRowsBefore(int32_t element) {
    if (!mSheet || element < 0 || static_cast<size_t>(element) >= mSheet->layout.rows.size())
        return;
    const size_t begin = mSheet->layout.rows[static_cast<size_t>(element)].begin;
    if (begin > mSheet->released) mSheet->released = begin;
}

bool XLSXFunc::rowText(int32_t element, std::string_view& text) {
    text = std::string_view();
    if (!mSheet || element < 0 || static_cast<size_t>(element) >= mSheet->layout.rows.size())
        return false;
    Sheet& sheet = *mSheet;
    const XlsxRowSpan& span = sheet.layout.rows[static_cast<size_t>(element)];
    if (span.begin < sheet.released) return false;
    // The window holds the text of rows taken in order; the text before the
    // row goes when room is wanted.
    if (sheet.window->fill(span.begin, span.end) != 0 || sheet.window->start() > span.begin ||
        sheet.window->end() < span.end)
        return false;
    text = sheet.window->slice(span.begin, span.end);
    return true;
}

size_t XLSXFunc::resumePointOfRow(int32_t element) const {
    if (!mSheet || mSheet->points.empty() || element < 0 ||
        static_cast<size_t>(element) >= mSheet->layout.rows.size())
        return 0;
    const uint64_t begin = mSheet->layout.rows[static_cast<size_t>(element)].begin;
    const std::vector<XlsxResumePoint>& points = mSheet->points;
    // The last point at or before the row's start.
    auto after = std::upper_bound(points.begin(), points.end(), begin,
                                  [](uint64_t at, const XlsxResumePoint& p) { return at < p.offset; });
    return after == points.begin() ? 0 : static_cast<size_t>(after - points.begin() - 1);
}

bool XLSXFunc::parseRowFrom(size_t point, int32_t element, int32_t rowIndex, RowBuffers& buffers,
                            std::map<int32_t, XLSXCell>& cells) const {
    buffers.recycle(cells);
    if (!mSheet || element < 0 || static_cast<size_t>(element) >= mSheet->layout.rows.size())
        return true;  // no such row: no cells
    const Sheet& sheet = *mSheet;
    const XlsxRowSpan& span = sheet.layout.rows[static_cast<size_t>(element)];
    if (!buffers.window) {
        auto stream = std::make_unique<XlsxPartStream>();
        if (sheet.kept ? !stream->openEntry(sheet.entry, sheet.archiveFd)
                       : !stream->openFile(sheet.filePath))
            return false;
        // Rows are parsed as their text arrives: no thread reads ahead.
        buffers.window = std::make_unique<XlsxTextWindow>(std::move(stream), kRowStreamChunk, false);
        buffers.windowPoint = SIZE_MAX;
    }
    XlsxTextWindow& window = *buffers.window;
    if (buffers.windowPoint != point || window.start() > span.begin) {
        const XlsxResumePoint start;
        const XlsxResumePoint& from = point < sheet.points.size() ? sheet.points[point] : start;
        if (from.offset > span.begin || !window.resume(from)) {
            buffers.windowPoint = SIZE_MAX;
            return false;
        }
        buffers.windowPoint = point;
    }
    if (window.fill(span.begin, span.end) != 0 || window.start() > span.begin ||
        window.end() < span.end)
        return false;
    parseRowText(window.slice(span.begin, span.end), rowIndex, buffers, cells);
    return true;
}

void XLSXFunc::rewindRows() {
    if (mSheet) mSheet->cursor = 0;
}

namespace {

bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The next c in xml from i, or npos.
size_t findByte(std::string_view xml, size_t i, char c) {
    return xlsx_find_byte(xml, i, c);
}

// The end of the tag whose name ends at from: its '>', skipping quoted
// attribute values; npos when there is none.
size_t tagEndFrom(std::string_view xml, size_t from) {
    const size_t n = xml.size();
    for (size_t i = from; i < n; ++i) {
        const char c = xml[i];
        if (c == '>') return i;
        if (c == '"' || c == '\'') {
            const size_t close = findByte(xml, i + 1, c);
            if (close == std::string_view::npos) return close;
            i = close;
        }
    }
    return std::string_view::npos;
}

// True when text is the one character c.
bool isOneChar(std::string_view text, char c) {
    return text.size() == 1 && text[0] == c;
}

// The end of a tag name that starts at from.
size_t nameEndFrom(std::string_view xml, size_t from) {
    const size_t n = xml.size();
    size_t i = from;
    while (i < n && !isXmlSpace(xml[i]) && xml[i] != '/' && xml[i] != '>' && xml[i] != '\0') ++i;
    return i;
}

// The next tag inside an element whose children hold text only: its end
// tag (i is moved past it), a child's start tag (its name, where the name
// ends and where the tag ends), or something only the general parse reads
// (a comment, a processing instruction, a text cut short).
struct PlainTag {
    enum Kind { End, Child, Other } kind = Other;
    std::string_view name;
    size_t nameEnd = 0;
    size_t tagEnd = 0;
};

PlainTag nextPlainTag(std::string_view xml, size_t& i) {
    PlainTag tag;
    const size_t lt = findByte(xml, i, '<');
    if (lt == std::string_view::npos || lt + 1 >= xml.size()) return tag;
    const char next = xml[lt + 1];
    if (next == '/') {
        const size_t close = findByte(xml, lt, '>');
        if (close == std::string_view::npos) return tag;
        i = close + 1;
        tag.kind = PlainTag::End;
        return tag;
    }
    if (next == '!' || next == '?') return tag;
    tag.nameEnd = nameEndFrom(xml, lt + 1);
    tag.name = xml.substr(lt + 1, tag.nameEnd - lt - 1);
    tag.tagEnd = tagEndFrom(xml, tag.nameEnd);
    if (tag.tagEnd != std::string_view::npos) tag.kind = PlainTag::Child;
    return tag;
}

// The text of an element, from i (its first character) to its end tag; i is
// moved past the end tag. False when markup stands inside.
bool textToEndTag(std::string_view xml, size_t& i, std::string_view& text) {
    const size_t end = findByte(xml, i, '<');
    if (end == std::string_view::npos || end + 1 >= xml.size() || xml[end + 1] != '/') return false;
    text = xml.substr(i, end - i);
    const size_t close = findByte(xml, end, '>');
    if (close == std::string_view::npos) return false;
    i = close + 1;
    return true;
}

}  // namespace

// The r, t and s attributes of a c element (the first of each name).
XLSXFunc::CellAttrs XLSXFunc::cellAttrs(const std::vector<XlsxAttr>& attrs) {
    CellAttrs cell;
    const XlsxAttr* r = xlsx_find_attr(attrs, "r");
    const XlsxAttr* t = xlsx_find_attr(attrs, "t");
    const XlsxAttr* s = xlsx_find_attr(attrs, "s");
    cell.r = r ? &r->value : nullptr;
    cell.t = t ? &t->value : nullptr;
    cell.s = s ? &s->value : nullptr;
    return cell;
}

namespace {

// True when text is white space alone (or empty).
bool isXmlBlank(std::string_view text) {
    for (const char c : text)
        if (!isXmlSpace(c)) return false;
    return true;
}

// Appends the text of a v element as xlsx_append_node_text does (white space
// alone gives nothing), reading a value without references, carriage
// returns or markup (nearly all) in one pass.
void appendValueText(const XlsxNode& node, std::string& out) {
    bool blank = true;
    for (const char c : node.content) {
        if (c == '&' || c == '\r' || c == '<') {
            xlsx_append_node_text(node, false, out);
            return;
        }
        if (!isXmlSpace(c)) blank = false;
    }
    if (!blank) out.append(node.content);
}

}  // namespace

bool XLSXFunc::parseRowCells(std::string_view xml, size_t begin, int32_t rowIndex,
                             RowBuffers& buffers, std::map<int32_t, XLSXCell>& cells) const {
    // The worksheet was checked to be well formed when it was opened, so each
    // tag here is closed and each end tag matches its start. Rows of cells
    // written the usual way (elements c, each with a v, an f, an inline
    // string of plain t elements or nothing; no comments, CDATA sections or
    // rich-text runs) are read here straight from the text; any other form
    // is left to the general parse (false).
    size_t i = tagEndFrom(xml, nameEndFrom(xml, begin + 1));
    if (i == std::string_view::npos) return false;
    // The earlier row's cells, reused in place while the columns repeat;
    // those left over go to the pool when the row ends.
    auto reuse = cells.begin();
    const auto done = [&] {
        while (reuse != cells.end()) buffers.pool.push_back(cells.extract(reuse++));
        return true;
    };
    if (xml[i - 1] == '/') return done();  // <row/>
    ++i;
    const size_t n = xml.size();
    for (;;) {
        const size_t lt = findByte(xml, i, '<');
        if (lt == std::string_view::npos || lt + 1 >= n) return false;
        const char next = xml[lt + 1];
        if (next == '/') return done();  // the row's end tag
        if (next == '!' || next == '?') return false;
        // A child of the row: only c is read here.
        const size_t nameEnd = nameEndFrom(xml, lt + 1);
        if (nameEnd != lt + 2 || next != 'c') return false;
        // The tag's attributes and end in one pass, keeping the first r, t
        // and s; an unusual tag goes to the general parse.
        size_t tagEnd = 0;
        std::string_view r, t, s;
        CellAttrs attrs;
        const bool tagRead = xlsx_tag_attrs_each(
            xml, nameEnd,
            [&](std::string_view name, std::string_view value) {
                if (name.size() != 1) return;
                if (name[0] == 'r' && !attrs.r) {
                    r = value;
                    attrs.r = &r;
                } else if (name[0] == 't' && !attrs.t) {
                    t = value;
                    attrs.t = &t;
                } else if (name[0] == 's' && !attrs.s) {
                    s = value;
                    attrs.s = &s;
                }
            },
            tagEnd);
        if (!tagRead) return false;
        attrs.plain = xlsx_plain_text(xml.substr(nameEnd, tagEnd - nameEnd));
        const bool empty = xml[tagEnd - 1] == '/';
        i = tagEnd + 1;
        bool hasV = false, hasIs = false, hasPlainT = false;
        XlsxNode vNode, plainT;
        std::vector<XlsxNode>& isNodes = buffers.nodes;
        std::string_view text;
        size_t cellEnd = std::string_view::npos;
        bool plainText = false;
        if (!empty &&
            (cellEnd = xlsx_value_cell_end(xml, i, text, &plainText)) != std::string_view::npos) {
            // One value: read as the children one by one would read it.
            hasV = true;
            vNode.content = text;
            i = cellEnd;
        } else if (!empty && (cellEnd = xlsx_inline_cell_end(xml, i, text, &plainText)) !=
                                 std::string_view::npos) {
            // An inline string of one plain t.
            plainT.content = text;
            hasPlainT = true;
            i = cellEnd;
        } else if (!empty && (cellEnd = xlsx_attributed_inline_cell_end(xml, i, plainT.attrs,
                                                                         text)) !=
                                 std::string_view::npos) {
            // An inline string of one t with attributes: its text is read as
            // the t's attributes say (white space kept or not).
            plainT.content = text;
            hasPlainT = true;
            plainText = false;
            i = cellEnd;
        } else if (!empty) {
            // The children of the cell, each without children of its own;
            // their texts are decoded as they stand (a one-step form tried
            // first may have looked at a text of another child).
            plainText = false;
            for (;;) {
                const PlainTag child = nextPlainTag(xml, i);
                if (child.kind == PlainTag::End) break;  // the cell's end tag
                if (child.kind == PlainTag::Other) return false;
                const std::string_view childName = child.name;
                const size_t childEnd = child.tagEnd;
                i = childEnd + 1;
                const bool isString =
                    childName.size() == 2 && childName[0] == 'i' && childName[1] == 's';
                if (isString && !hasIs) {
                    // An inline string: its t children, each of text only, as
                    // the general parse would give them (the first one counts).
                    hasIs = true;
                    isNodes.clear();
                    isNodes.emplace_back();
                    if (xml[childEnd - 1] == '/') continue;
                    for (;;) {
                        const PlainTag tTag = nextPlainTag(xml, i);
                        if (tTag.kind == PlainTag::End) break;  // the end tag of is
                        if (tTag.kind == PlainTag::Other) return false;
                        const std::string_view tName = tTag.name;
                        if (isOneChar(tName, 'r')) return false;  // runs: the general parse
                        const size_t tNameEnd = tTag.nameEnd;
                        const size_t tEnd = tTag.tagEnd;
                        const bool tEmpty = xml[tEnd - 1] == '/';
                        XlsxNode t;
                        t.name = tName;
                        t.attrs = xml.substr(tNameEnd, (tEmpty ? tEnd - 1 : tEnd) - tNameEnd);
                        t.content = xml.substr(tEnd + 1, 0);
                        i = tEnd + 1;
                        if (!tEmpty && !textToEndTag(xml, i, t.content)) return false;
                        if (isOneChar(tName, 't') && isNodes.size() == 1) {
                            isNodes[0].firstChild = 1;
                            isNodes.push_back(t);
                        }
                    }
                    continue;
                }
                if (xml[childEnd - 1] == '/') {
                    if (isOneChar(childName, 'v') && !hasV) {
                        hasV = true;
                        vNode.content = xml.substr(i, 0);
                    }
                    continue;
                }
                if (isString) return false;  // a second is with content
                std::string_view content;
                // Markup or elements inside: the general parse.
                if (!textToEndTag(xml, i, content)) return false;
                if (isOneChar(childName, 'v') && !hasV) {
                    hasV = true;
                    vNode.content = content;
                }
            }
        }
        addCell(attrs, hasV ? &vNode : nullptr, hasPlainT ? &plainT : nullptr,
                hasIs ? &isNodes : nullptr, 0, rowIndex, buffers, cells, &reuse,
                (hasV || hasPlainT) && plainText);
    }
}

void XLSXFunc::addCell(const CellAttrs& attrs, const XlsxNode* vNode, const XlsxNode* plainT,
                       const std::vector<XlsxNode>* nodes, int32_t isNode, int32_t rowIndex,
                       RowBuffers& buffers, std::map<int32_t, XLSXCell>& cells,
                       std::map<int32_t, XLSXCell>::iterator* reuse, bool plainText) const {
    if (!attrs.r) return;
    // Values without references read as written.
    const auto decoded = [&attrs](const std::string_view& raw, std::string& scratch) {
        return attrs.plain ? raw : xlsx_decoded_view(raw, scratch);
    };
    int32_t colNumber = 0, refRow = 0;
    xlsx_parse_cell_ref(decoded(*attrs.r, buffers.ref), colNumber, refRow);
    if (colNumber < 1) return;  // no usable column
    const int32_t col = colNumber - 1;
    // The row's cells in the earlier row's columns take their entries in
    // place (the entries before *reuse are this row's, those from it on the
    // earlier row's, in column order). Rows of a sheet mostly hold some of
    // its columns each: the earlier row's entries of columns this row skips
    // go to the pool one by one, and the rest still serve the columns after.
    bool inPlace = false;
    if (reuse) {
        while (*reuse != cells.end() && (*reuse)->first < col)
            buffers.pool.push_back(cells.extract((*reuse)++));
        inPlace = *reuse != cells.end() && (*reuse)->first == col;
    }
    // Cells mostly come in column order: only a column not past the last
    // one taken can be taken already (this row's last entry lies before *reuse).
    if (!inPlace) {
        const bool mayBeTaken = reuse ? *reuse != cells.begin() && std::prev(*reuse)->first >= col
                                      : !cells.empty() && cells.rbegin()->first >= col;
        if (mayBeTaken && cells.count(col)) return;
    }
    std::string& v = buffers.v;
    std::string& value = buffers.value;
    value.clear();
    int32_t kind = 0;
    bool isBoolean = false;
    // An inline string's text is the cell's whatever its type or value say:
    // those are read only for the other cells.
    if (plainT) {
        // As richText reads an is element whose one child is this t: white
        // space alone is kept only when the t's attributes say so.
        if (!plainText)
            xlsx_append_t_node_text(*plainT, value);
        else if (!isXmlBlank(plainT->content))
            value.append(plainT->content);
    } else if (nodes && isNode >= 0) {
        richText(*nodes, isNode, false, value);
    } else {
        const std::string_view* t = attrs.t;
        const std::string_view* s = attrs.s;
        const std::string_view type = t ? decoded(*t, buffers.type) : std::string_view();
        const std::string_view sText = s ? decoded(*s, buffers.sText) : std::string_view();
        v.clear();
        if (vNode && plainText) {
            // White space alone gives nothing, as appendValueText reads it.
            if (!isXmlBlank(vNode->content)) v.append(vNode->content);
        } else if (vNode) {
            appendValueText(*vNode, v);
        }
        if (isOneChar(type, 's')) {
            int64_t index = xlsx_parse_int(v);
            if (xlsx_is_numeric(v) == kXlsxInteger && index >= 0 &&
                index < static_cast<int64_t>(mSstEnds.size()))
                value = sharedString(static_cast<size_t>(index));
            else
                value.swap(v);
        } else if (isOneChar(type, 'b')) {
            value = isOneChar(v, '0') ? "FALSE" : "TRUE";
            isBoolean = true;
        } else if (isOneChar(type, 'n') || type.empty() || isOneChar(type, 'd')) {
            // An empty stored value stays empty rather than rendering the
            // format's default date. A "d" cell stores an ISO 8601 text: it is
            // rendered through its serial, which becomes its raw value, when
            // its format shows a date or time; otherwise it keeps its text.
            std::string& serial = buffers.serial;
            serial.clear();
            const bool iso = isOneChar(type, 'd');
            if (iso && !xlsx_iso_to_serial(v, mDate1904, serial)) serial.clear();
            const std::string& number = iso ? serial : v;
            bool shown = false;
            int32_t style = s ? xlsx_parse_int(sText) : 0;
            // A General format shows every value as stored (kind 0), like no format.
            const XlsxNumberFormat* format =
                style >= 0 && style < static_cast<int32_t>(mCellFormats.size())
                    ? mCellFormats[static_cast<size_t>(style)].get()
                    : nullptr;
            if (!number.empty() && format) {
                std::string& rendered = buffers.rendered;
                rendered.clear();
                if (format->render(number, rendered, kind, mDate1904) &&
                    (!iso || kind >= kKindDate)) {
                    value.swap(rendered);
                    shown = true;
                    if (iso) v = number;
                } else {
                    kind = 0;
                }
            }
            if (!shown) value.swap(v);
        } else {
            // Formula text results and errors keep their stored text.
            value.swap(v);
        }
    }
    if (value.empty()) return;
    std::map<int32_t, XLSXCell>::node_type entry;
    if (!inPlace && !buffers.pool.empty()) {
        entry = std::move(buffers.pool.back());
        buffers.pool.pop_back();
    } else if (!inPlace) {
        std::map<int32_t, XLSXCell> one;
        one.emplace(0, XLSXCell());
        entry = one.extract(one.begin());
    }
    if (!inPlace) entry.key() = col;
    XLSXCell& cell = inPlace ? (*reuse)->second : entry.mapped();
    cell.row = rowIndex;
    cell.col = col;
    cell.value.swap(value);
    cell.imageTarget.clear();
    // The stored text moves into the cell: v is scratch, cleared for each
    // cell (a value shown as stored took it already). A column's cells mostly
    // keep their type from row to row: the type is copied only when it changes.
    const std::string& cellType = isBoolean                  ? kBooleanType
                                  : kind >= 1 && kind <= 5 ? kKindTypes[kind]
                                                           : kKindTypes[kKindText];
    if (cell.type != cellType) cell.type = cellType;
    if (isBoolean || (kind >= 1 && kind <= 5))
        cell.rawValue.swap(v);
    else
        cell.rawValue.clear();
    if (inPlace)
        ++*reuse;
    else if (reuse)
        cells.insert(*reuse, std::move(entry));  // before the earlier row's entries left
    else
        cells.insert(cells.end(), std::move(entry));
}

void XLSXFunc::parseRow(int32_t element, int32_t rowIndex, RowBuffers& buffers,
                        std::map<int32_t, XLSXCell>& cells) {
    std::string_view text;
    if (!rowText(element, text)) {
        buffers.recycle(cells);
        return;
    }
    parseRowText(text, rowIndex, buffers, cells);
}

void XLSXFunc::parseRowText(std::string_view text, int32_t rowIndex, RowBuffers& buffers,
                            std::map<int32_t, XLSXCell>& cells) const {
    // The cells of the previous row lend their storage to this one: in place
    // where the rows' columns repeat (the direct read), through the pool
    // otherwise.
    if (text.empty()) {
        buffers.recycle(cells);
        return;
    }
    if (parseRowCells(text, 0, rowIndex, buffers, cells)) return;
    buffers.recycle(cells);
    std::vector<XlsxNode>& nodes = buffers.nodes;
    std::vector<XlsxAttr>& attrs = buffers.attrs;
    size_t pos = 0;
    if (!xlsx_parse_element(text, pos, nodes)) return;
    for (int32_t c = nodes[0].firstChild; c >= 0; c = nodes[static_cast<size_t>(c)].nextSibling) {
        const XlsxNode& node = nodes[static_cast<size_t>(c)];
        if (!xlsx_parse_attrs(node.attrs, attrs)) continue;
        const int32_t vNode = xlsx_child(nodes, c, "v");
        const XlsxNode* v = vNode >= 0 ? &nodes[static_cast<size_t>(vNode)] : nullptr;
        addCell(cellAttrs(attrs), v, nullptr, &nodes, xlsx_child(nodes, c, "is"), rowIndex, buffers,
                cells);
    }
}

bool XLSXFunc::getPicturePath(int32_t row, int32_t col, std::string& path) const {
    if (mImageCells.empty()) return false;
    auto image = mImageCells.find(imageKey(row, col));
    if (image == mImageCells.end() || image->second.row != row || image->second.col != col)
        return false;
    auto p = mImagePaths.find(image->first);
    path = p != mImagePaths.end() ? p->second : mDrawingRootPath + image->second.imageTarget;
    return true;
}

bool XLSXFunc::getImageCell(int32_t row, int32_t col, std::string& type, std::string& value,
                            std::string& rawValue, std::string& path) const {
    bool found = false;
    auto image = mImageCells.empty() ? mImageCells.end() : mImageCells.find(imageKey(row, col));
    if (image != mImageCells.end() && image->second.row == row && image->second.col == col) {
        type = "image";
        value.clear();
        rawValue.clear();
        auto p = mImagePaths.find(image->first);
        path = p != mImagePaths.end() ? p->second : mDrawingRootPath + image->second.imageTarget;
        found = true;
    }
    auto cell = mCurRowCells.find(col);
    if (cell != mCurRowCells.end() && cell->second.row == row && cell->second.col == col) {
        if (!found) type = cell->second.type;
        value = cell->second.value;
        // Most cells keep no stored value apart.
        if (cell->second.rawValue.empty())
            rawValue.clear();
        else
            rawValue = cell->second.rawValue;
        found = true;
    }
    return found;
}

bool XLSXFunc::formatCellValue(const XLSXCellXf& xf, const std::string& value, std::string& out,
                               int32_t& kind) {
    return xlsx_render_value(xf.formatCode, value, out, kind);
}

void XLSXFunc::unloadSheet() {
    mSheet.reset();
}

int32_t XLSXFunc::close() {
    return close(true);
}

int32_t XLSXFunc::close(bool removeWorkFolder) {
    unloadSheet();
    if (removeWorkFolder && !mWorkPath.empty()) xlsx_remove_tree(mWorkPath);
    return 0;
}
