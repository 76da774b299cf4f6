// Writes the benchmarks' generated .xlsx workbooks: a package of one sheet
// named "Contacts" with inline-string cells, written as a stream (the sheet's
// XML is flushed to the archive each megabyte), optionally with a styles part.
// Header-only: the programs that use it link minizip themselves.
#pragma once

#include <minizip/zip.h>

#include <cstdlib>
#include <string>

class BenchXlsxWriter {
  public:
    static constexpr const char* kNamespace = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

    // Opens the archive and writes the package parts; `styles` (a styleSheet
    // element, or empty for none) becomes xl/styles.xml. Aborts when the file
    // cannot be made: a benchmark without its input has nothing to measure.
    BenchXlsxWriter(const std::string& path, const std::string& styles = std::string()) {
        zip_ = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
        if (!zip_) std::abort();
        const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
        const std::string rels = "http://schemas.openxmlformats.org/package/2006/relationships";
        addEntry("[Content_Types].xml",
                 "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                 "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
        addEntry("_rels/.rels", "<Relationships xmlns=\"" + rels + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                                    "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
        addEntry("xl/workbook.xml", std::string("<workbook ") + kNamespace + " xmlns:r=\"" +
                                        rel.substr(0, rel.size() - 1) +
                                        "\"><sheets><sheet name=\"Contacts\" sheetId=\"1\" r:id=\"rId1\"/>"
                                        "</sheets></workbook>");
        std::string workbookRels = "<Relationships xmlns=\"" + rels + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                                   "worksheet\" Target=\"/xl/worksheets/sheet1.xml\"/>";
        if (!styles.empty()) workbookRels += "<Relationship Id=\"rId2\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/>";
        addEntry("xl/_rels/workbook.xml.rels", workbookRels + "</Relationships>");
        if (!styles.empty()) addEntry("xl/styles.xml", styles);
        zip_fileinfo info{};
        if (zipOpenNewFileInZip(zip_, "xl/worksheets/sheet1.xml", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK)
            std::abort();
    }
    BenchXlsxWriter(const BenchXlsxWriter&) = delete;
    BenchXlsxWriter& operator=(const BenchXlsxWriter&) = delete;
    ~BenchXlsxWriter() { close(); }

    // The sheet's XML so far; write() flushes it when it has grown large.
    std::string xml;
    void write() {
        if (xml.size() > (1u << 20)) flush();
    }
    // Flushes the rest and closes the sheet and the archive.
    void close() {
        if (!zip_) return;
        flush();
        zipCloseFileInZip(zip_);
        zipClose(zip_, nullptr);
        zip_ = nullptr;
    }

    // An inline-string cell, its text escaped for XML.
    static void textCell(std::string& out, char column, int row, const std::string& text) {
        out += "<c r=\"";
        out += column;
        out += std::to_string(row) + "\" t=\"inlineStr\"><is><t>";
        for (char c : text) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                default: out += c;
            }
        }
        out += "</t></is></c>";
    }

  private:
    void addEntry(const char* name, const std::string& data) {
        zip_fileinfo info{};
        if (zipOpenNewFileInZip(zip_, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK)
            std::abort();
        if (!data.empty()) zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(zip_);
    }
    void flush() {
        if (!xml.empty()) zipWriteInFileInZip(zip_, xml.data(), static_cast<unsigned>(xml.size()));
        xml.clear();
    }
    zipFile zip_ = nullptr;
};
