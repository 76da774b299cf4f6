/*
 * Builds a message's .eml text and saves it. writeEml() has toEml() make the whole text in memory
 * before it opens the target file, and toEml() starts with check(), so the addresses joined into
 * headers have passed isValidAddress(). The text reaches the caller only on success; on failure
 * `problem` holds a sentence to show.
 */
#include "platform/ui/MailMessage.h"

#include <QDateTime>
#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSaveFile>
#include <QString>
#include <QUrl>

#include "platform/native/util.h"

namespace {

// Base64 in lines of 76 characters, each ended by CRLF.
void appendBase64Lines(std::string& out, const std::string& bytes) {
    const std::string encoded = util_base64_encode(bytes);
    // 76 is a multiple of four, so no base64 group is split: 100 bytes become 136 characters, in
    // lines of 76 and 60.
    for (size_t i = 0; i < encoded.size(); i += 76) {
        out.append(encoded, i, 76);
        out += "\r\n";
    }
}

bool isPlainAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// A header value as RFC 2047 encoded words of at most 75 characters each,
// folded onto continuation lines; whole UTF-8 characters stay in one word.
std::string encodedWords(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // 45 bytes of text make 60 characters of base64, within the limit.
        size_t end = std::min(text.size(), i + 45);
        // Steps back from the middle of a character: after 44 ASCII letters and a two-byte
        // character, byte 45 is a continuation byte, so this word ends at 44 and the next begins
        // with the whole character.
        while (end < text.size() && end > i && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + util_base64_encode(text.substr(i, end - i)) + "?=";
        i = end;
    }
    return out;
}

// Joins without quoting, so check() must come first: a comma within an address would read as two.
std::string addressList(const std::vector<std::string>& addresses) {
    std::string out;
    for (const std::string& a : addresses) {
        if (!out.empty()) out += ", ";
        out += a;
    }
    return out;
}

// The file-name parameters of an attachment's headers.
std::string fileNameParameter(const char* name, const std::string& fileName) {
    // A quote or backslash would need escaping inside the quotes, so such names take the encoded
    // form too: a"b.txt gives name*=UTF-8''a%22b.txt.
    if (isPlainAscii(fileName) && fileName.find_first_of("\"\\") == std::string::npos)
        return std::string(name) + "=\"" + fileName + "\"";
    // RFC 2231: the UTF-8 bytes, percent-encoded but for the unreserved characters.
    return std::string(name) + "*=UTF-8''" +
           QUrl::toPercentEncoding(QString::fromStdString(fileName)).toStdString();
}

bool readFile(const std::string& path, std::string& bytes) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = file.readAll();
    // readAll() returns what it got even when reading broke off; only the error state tells.
    if (file.error() != QFileDevice::NoError) return false;
    bytes.assign(data.constData(), static_cast<size_t>(data.size()));
    return true;
}

}  // namespace

namespace {

// The text with every run of CR/LF turned into one blank.
std::string oneLine(const std::string& text) {
    std::string out;
    bool inBreak = false;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!inBreak) out += ' ';
            inBreak = true;
            continue;
        }
        inBreak = false;
        out += c;
    }
    return out;
}

}  // namespace

std::string MailMessage::cleanSubject() const { return oneLine(subject); }

bool MailMessage::isValidAddress(const std::string& address) {
    // Compiled once, at the first call. The first character class lacks the hyphen the second
    // allows, so a-b may stand before the @ but -ab may not; a domain without a dot is accepted.
    static const QRegularExpression plain(
        "^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~][A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]*"
        "@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*$");
    return address.size() <= 254 && plain.match(QString::fromStdString(address)).hasMatch();
}

bool MailMessage::check(std::string& problem) const {
    for (const auto* list : {&to, &cc})
        for (const std::string& a : *list)
            if (!isValidAddress(a)) {
                problem = "The address \"" + oneLine(a) + "\" is not valid.";
                return false;
            }
    // Only existence is tested here; a file that exists but cannot be opened passes and is
    // reported by toEml() when it reads it.
    for (const MailAttachment& a : attachments)
        if (!QFile::exists(QString::fromStdString(a.path))) {
            problem = "The attachment " + util_file_name(a.path) + " cannot be found.";
            return false;
        }
    return true;
}

bool MailMessage::toEml(int64_t dateSeconds, std::string& eml, std::string& problem) const {
    if (!check(problem)) return false;
    // Base64 has neither "-" nor "_", so no line of the encoded parts can be taken for this
    // boundary, and it need not be searched for in them.
    const std::string boundary = "=_tabulon_" + std::to_string(dateSeconds) + "_part";
    std::string out;
    out += "MIME-Version: 1.0\r\n";
    out += "Date: " +
           QDateTime::fromSecsSinceEpoch(dateSeconds, Qt::UTC).toString(Qt::RFC2822Date).toStdString() +
           "\r\n";
    if (!to.empty()) out += "To: " + addressList(to) + "\r\n";
    if (!cc.empty()) out += "Cc: " + addressList(cc) + "\r\n";
    const std::string s = cleanSubject();
    out += "Subject: " + (isPlainAscii(s) ? s : encodedWords(s)) + "\r\n";
    // Mail clients open a message so marked as a draft to send.
    out += "X-Unsent: 1\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    appendBase64Lines(out, body);
    QMimeDatabase mimes;
    for (const MailAttachment& a : attachments) {
        std::string bytes;
        const std::string name = util_file_name(a.path);
        if (!readFile(a.path, bytes)) {
            problem = "The attachment " + name + " cannot be read.";
            return false;
        }
        std::string type = a.mimeType;
        // A given type with a quote, semicolon or line break would disturb the header, so it is
        // replaced like an empty one, by the type the name's extension suggests.
        if (type.empty() || type.find_first_of("\r\n\";") != std::string::npos)
            type = mimes.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension)
                       .name()
                       .toStdString();
        out += "--" + boundary + "\r\n";
        out += "Content-Type: " + type + "; " + fileNameParameter("name", name) + "\r\n";
        out += "Content-Disposition: attachment; " + fileNameParameter("filename", name) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        appendBase64Lines(out, bytes);
    }
    out += "--" + boundary + "--\r\n";
    eml = std::move(out);
    return true;
}

bool MailMessage::writeEml(const std::string& path, int64_t dateSeconds,
                           std::string& problem) const {
    std::string eml;
    if (!toEml(dateSeconds, eml, problem)) return false;
    QSaveFile file(QString::fromStdString(path));
    // commit() is reached only when every byte was taken; before that, leaving discards the
    // temporary file and an older file at `path` keeps its content.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(eml.data(), static_cast<qint64>(eml.size())) != static_cast<qint64>(eml.size()) ||
        !file.commit()) {
        problem = "The message could not be saved to " + path + ".";
        return false;
    }
    return true;
}
