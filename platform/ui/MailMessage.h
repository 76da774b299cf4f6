// One e-mail as the composer hands it on: recipients, subject, plain-text
// body and attached files, and its Internet message form (.eml).
//
// Headers can never be injected: a recipient must be one plain address
// (local part "@" domain, no blanks, no control characters, not starting
// with "-", so that no program takes it for an option), and a subject's line
// breaks become blanks before it is written. A subject that is not ASCII is
// written as RFC 2047 encoded words; the body and every attachment travel in
// base64 inside a multipart/mixed message; a file name that is not plain
// ASCII is given as an RFC 2231 parameter.
//
// Plain value; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MailAttachment {
    std::string path;      // the file to attach
    std::string mimeType;  // "" : from the file's name
};

struct MailMessage {
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::string subject;
    std::string body;
    std::vector<MailAttachment> attachments;

    // The subject with every run of CR/LF turned into one blank.
    std::string cleanSubject() const;
    static bool isValidAddress(const std::string& address);
    // Every recipient valid and every attachment a readable file; else false
    // with a sentence for the person.
    bool check(std::string& problem) const;

    // The message in Internet message form (CRLF line ends); `dateSeconds`
    // is the Date header's time (seconds since 1970, UTC). False with
    // `problem` set when check() fails or an attachment cannot be read.
    bool toEml(int64_t dateSeconds, std::string& eml, std::string& problem) const;
    // Writes toEml() to a file (whole or not at all: a temporary file renamed
    // into place). False with `problem` set.
    bool writeEml(const std::string& path, int64_t dateSeconds, std::string& problem) const;
};
