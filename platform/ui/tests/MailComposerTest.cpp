// The mail composer and its .eml form: what python3's email package reads
// back from our files (an independent reader), header injection, missing
// attachments, and what the delegate hears from Send, Save and Cancel.
#include <gtest/gtest.h>

#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>
#include <csignal>
#include <fstream>
#include <memory>
#include <stdlib.h>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/native/util.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/MailComposer.h"
#include "platform/ui/MailMessage.h"
#include "platform/ui/testing/CardDriver.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "tests/support/IndependentPrograms.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TempFolder.h"

namespace {

// ThreadSanitizer cannot follow the way Qt starts a watched process (a raw
// clone, not fork): its runtime stops on a failed check in the child.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#elif defined(__SANITIZE_THREAD__)
// A compiler without __has_feature says it through this macro. The test of thread_sanitizer above
// stands in an #if of its own, because such a compiler could not parse __has_feature(...) even on
// the right of an &&.
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

// The build has to define TABULON_SCREENSHOT_DIR as a string literal. present() hands the folder
// to the driver, so the tests name their pictures without a path.
const std::string kMailPngs = std::string(TABULON_SCREENSHOT_DIR);

class TempFolder {
  public:
    // Writes the bytes unchanged and returns the full path. A file of the same name is
    // overwritten, which is how feedback() puts contacts.xls in place again on a second call.
    std::string file(const std::string& name, const std::string& bytes) const {
        const std::string p = path() + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement. A
        // caller may therefore run, attach or delete the file as soon as it has the path.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    const std::string& path() const { return folder_.path(); }

  private:
    scratch::Folder folder_{"tabulon-mail-"};
};

// Reads an .eml file with python3's email package and prints what it found,
// one field a line: subject, to, cc, bcc (or "-"), the body, then per
// attachment its file name, content type and the bytes in hex.
std::string readWithPython(const std::string& emlPath) {
    // A header that is absent prints as None, since str() is applied to Python's None; the test of
    // the subject relies on that for bcc. Line breaks in the body become | so that the body stays
    // on one line of the output.
    static const char* script = R"(
import sys, email, email.policy
with open(sys.argv[1], 'rb') as f:
    m = email.message_from_binary_file(f, policy=email.policy.default)
print('subject=' + str(m['Subject']))
print('to=' + str(m['To']))
print('cc=' + str(m['Cc']))
print('bcc=' + str(m['Bcc']))
print('defects=' + str(len(m.defects)))
body = m.get_body(preferencelist=('plain',))
print('body=' + body.get_content().replace('\n', '|'))
for part in m.iter_attachments():
    print('attachment=' + part.get_filename() + ';' + part.get_content_type() + ';' + part.get_payload(decode=True).hex())
)";
    // Started through popen rather than QProcess: Qt starts a program with a
    // raw clone(), which clang 14's ThreadSanitizer runtime cannot follow (its
    // clone hook fails a CHECK in the child before the program runs), while
    // glibc's own spawn underneath popen is transparent to it.
    const std::string scriptPath = emlPath + ".py";
    // The script lies beside the .eml file, so it goes away with the same scratch folder. Both
    // paths stand in single quotes in the command and must not contain one themselves.
    std::ofstream(scriptPath, std::ios::binary) << script;
    const std::string command =
        std::string(independent::kPython) + " '" + scriptPath + "' '" + emlPath + "' 2>&1";
    // The command joins stderr to stdout, so a Python traceback lands in the returned text and
    // shows up in the message of the expectation that fails.
    FILE* python = popen(command.c_str(), "r");
    if (python == nullptr) return "python did not start";
    std::string out;
    char buffer[4096];
    // fread gives 0 at the end of the output or on an error, and either ends the loop. Appending
    // by count keeps zero bytes and a last, partly filled buffer right.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, python)) > 0;) out.append(buffer, n);
    pclose(python);
    return out;
}

// Gives two lower-case digits a byte, the form Python's bytes.hex() prints, so the two can be
// compared as text: 0xC4 gives digits[12] and digits[4], "c4".
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned: where char is signed, 0xFF would be -1 and c >> 4 an index
    // before the start of digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(MailMessage, WhatWeWriteReadsBackInPythonsEmailPackage) {
    REQUIRE_PYTHON_MODULES("email");
    TempFolder folder;
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // 14 counts the 13 characters written and the literal's own closing zero.
    std::string binary("PK\x03\x04\x00\r\n\xff\xfe end", 14);
    // 7 and 256 share no factor, so the first 256 steps yield every byte value once and the rest
    // begin again. With the 14 bytes before them the attachment is 314 bytes long.
    for (int i = 0; i < 300; ++i) binary += static_cast<char>(i * 7);
    MailMessage m;
    m.to = {"support@example.com", "second@example.org"};
    m.cc = {"copy@example.net"};
    m.subject = "Kontakte \xe2\x80\x94 Export \xc3\x84\xc3\x96\xc3\x9c \xe2\x9c\x93 and a rather long tail "
                "that needs more than one encoded word \xe6\x97\xa5\xe6\x9c\xac";
    // The literal is split before the last e because a hex escape takes as many hex digits as
    // follow: "\x9fe" would be read as one escape. The expected text below is split for the same
    // reason.
    m.body = "Hello,\n\nthe export is attached.\nGr\xc3\xbc\xc3\x9f" "e";
    // The second strings are left empty, and the reader is still expected to find
    // application/vnd.ms-excel for the .xls and text/vcard for the .vcf.
    m.attachments = {{folder.file("Adressbuch \xc3\x84.xls", binary), ""},
                     {folder.file("plain.vcf", "BEGIN:VCARD\r\nEND:VCARD\r\n"), ""}};
    const std::string path = folder.path() + "/out.eml";
    std::string problem;
    ASSERT_TRUE(m.writeEml(path, 1767225600, problem)) << problem;

    const std::string read = readWithPython(path);
    // The line break at the end of the searched text pins the end of the subject: a subject that
    // came back with something added would not match.
    EXPECT_NE(read.find("subject=" + m.subject + "\n"), std::string::npos) << read;
    EXPECT_NE(read.find("to=support@example.com, second@example.org\n"), std::string::npos) << read;
    EXPECT_NE(read.find("cc=copy@example.net\n"), std::string::npos) << read;
    EXPECT_NE(read.find("defects=0\n"), std::string::npos) << read;
    // The two line breaks after "Hello," read back as ||. The searched text stops at the last
    // letter, so a closing line break that the reader may report, as one more |, does not matter.
    EXPECT_NE(read.find("body=Hello,||the export is attached.|Gr\xc3\xbc\xc3\x9f" "e"), std::string::npos) << read;
    // The hex text compares the attachment byte for byte, so a changed line break or a cut at the
    // zero byte would show here.
    EXPECT_NE(read.find("attachment=Adressbuch \xc3\x84.xls;application/vnd.ms-excel;" + hex(binary) + "\n"),
              std::string::npos)
        << read;
    EXPECT_NE(read.find("attachment=plain.vcf;text/vcard;" + hex("BEGIN:VCARD\r\nEND:VCARD\r\n")),
              std::string::npos)
        << read;
}

TEST(MailMessage, HeadersCannotBeInjected) {
    REQUIRE_PYTHON_MODULES("email");
    TempFolder folder;
    MailMessage m;
    m.to = {"a@example.com"};
    // Both runs of line breaks have to come back as one blank: "\r\n" after Hi and "\n\n" before
    // body. The Bcc text then stays part of the subject and starts no header line.
    m.subject = "Hi\r\nBcc: evil@example.com\n\nbody";
    const std::string path = folder.path() + "/subject.eml";
    std::string problem;
    ASSERT_TRUE(m.writeEml(path, 0, problem)) << problem;
    const std::string read = readWithPython(path);
    EXPECT_NE(read.find("subject=Hi Bcc: evil@example.com body\n"), std::string::npos) << read;
    // None means that the reader found no Bcc header at all, where an empty one would print as
    // nothing after the equals sign.
    EXPECT_NE(read.find("bcc=None\n"), std::string::npos) << read;

    // A recipient is one plain address, or nothing is written.
    for (const char* bad : {"a@example.com\r\nBcc: evil@example.com", "a@example.com\nX: y",
                            "--attach=/etc/passwd", "-x@example.com", "two words@example.com",
                            "Name <a@example.com>", "a@example.com, b@example.com", "", "@example.com"}) {
        // Each bad address is tried first in To and then alone in Cc, so that both lists are known
        // to be checked. The empty string makes a list of one empty address, which is not the same
        // as a list without addresses.
        MailMessage wrong;
        wrong.to = {bad};
        std::string eml;
        EXPECT_FALSE(wrong.toEml(0, eml, problem)) << bad;
        // A refused message leaves the output string as empty as it was, so a caller cannot take
        // half a message for a whole one.
        EXPECT_TRUE(eml.empty());
        wrong.to.clear();
        wrong.cc = {bad};
        EXPECT_FALSE(wrong.toEml(0, eml, problem)) << bad;
    }
    // The counterpart of the refused ones: dots, a plus sign and several domain parts are allowed,
    // so the check may not be tightened to letters alone.
    EXPECT_TRUE(MailMessage::isValidAddress("first.last+tag@sub.example.co.uk"));
}

TEST(MailMessage, AMissingAttachmentFailsTheWholeMessage) {
    TempFolder folder;
    MailMessage m;
    m.to = {"a@example.com"};
    m.attachments = {{folder.path() + "/gone.xls", ""}};
    const std::string path = folder.path() + "/never.eml";
    std::string problem;
    EXPECT_FALSE(m.writeEml(path, 0, problem));
    // The text is meant for the person and names the file without its folder.
    EXPECT_EQ(problem, "The attachment gone.xls cannot be found.");
    EXPECT_FALSE(util_file_exists(path)) << "no partial file";
}

// One report to the delegate. The strings are copies, because the callback gets them by reference
// and the tests look at them after it has returned.
struct Finished {
    MailComposeResult result;
    std::string error, path;
};

// Adds every report to a list instead of keeping the latest, so a composer that reports twice is
// caught by the checks for a size of 1.
class RecordingMailDelegate : public MailComposerDelegate {
  public:
    std::vector<Finished> heard;
    void mailComposerDidFinish(MailComposer&, MailComposeResult result, const std::string& error,
                               const std::string& savedPath) override {
        heard.push_back({result, error, savedPath});
    }
};

// Runs a composer in a real window against a desktop made of lambdas and a clock set by hand.
// present() shows the composer, the driver taps and types, and the outcome is read from delegate_
// (what was reported), started_ (arguments given to the mail program) and suggested_ (the name
// offered for saving).
class MailComposerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Clock::setCurrent(&clock_);
        MailComposer::Desktop desktop;
        // The lambdas hold the fixture and read its members when they are called, not when they
        // are made. A test can therefore set mailClient_, startWorks_ or saveAnswer_ after SetUp,
        // even between two taps.
        desktop.hasMailClient = [this] { return mailClient_; };
        desktop.startMailClient = [this](const std::vector<std::string>& args) {
            started_.push_back(args);
            return startWorks_;
        };
        desktop.chooseSavePath = [this](QWidget*, const std::string& suggested,
                                        std::function<void(const std::optional<std::string>&)> done) {
            suggested_ = suggested;
            // An empty saveAnswer_ plays a dialog that was closed without a choice. The answer
            // comes within the call itself, so the outcome can be checked right after the tap.
            if (saveAnswer_.empty())
                done(std::nullopt);
            else
                done(saveAnswer_);
        };
        MailComposer::setDesktopForTesting(desktop);
    }
    void TearDown() override {
        // The order matters: the window goes first, and the deletions it left for later are
        // carried out next, as no event loop runs here to do so. The desktop and the clock are
        // taken back only then, since widgets may still use them until they are gone.
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The lambdas hold a pointer to this fixture, which is about to be destroyed. Left in
        // place, they would be called on a dead object by the next test that opens a composer.
        MailComposer::setDesktopForTesting({});
        Clock::setCurrent(nullptr);
    }
    // Shows the composer over an empty root screen and returns a driver for the window. The driver
    // is given plain pointers to the window and the clock, so it must not be used after window_ is
    // reset.
    ScreenDriver present(MailComposer* composer) {
        composer->setDelegate(&delegate_);
        auto* root = new Screen();
        // A test that presents a second composer resets window_ first. Without that the new window
        // would be built while the old one is still there, because the assignment frees the old
        // one last.
        window_ = std::make_unique<AppWindow>();
        window_->setRootViewController(root);
        window_->makeKeyAndVisible();
        root->presentViewController(composer, true);
        ScreenDriver driver(window_.get(), &clock_, kMailPngs);
        driver.pump();
        return driver;
    }
    // Writes contacts.xls anew at every call, so a message made after a test has removed the file
    // has its attachment again. The body's six leading line breaks reappear in the mailto: URL of
    // the Send test.
    MailMessage feedback() {
        MailMessage m;
        m.to = {"support@example.com"};
        m.subject = "QXContacts Support";
        m.body = "\n\n\n\n\n\nQX Contacts V 1.0\niPhone 13";
        m.attachments = {{folder_.file("contacts.xls", "cells"), ""}};
        return m;
    }

    ManualClock clock_;
    TempFolder folder_;
    RecordingMailDelegate delegate_;
    // What the desktop answers: whether there is a mail program, and whether starting it works.
    // The defaults are the good case, and a test changes just the one it is about.
    bool mailClient_ = true;
    bool startWorks_ = true;
    std::vector<std::vector<std::string>> started_;
    std::string saveAnswer_, suggested_;
    // Declared last, so it would be destroyed before clock_ and delegate_, which the composer
    // inside it points to.
    std::unique_ptr<AppWindow> window_;
};

TEST_F(MailComposerTest, SendHandsTheMessageToTheMailProgramAsArguments) {
    auto* composer = new MailComposer(feedback());
    ScreenDriver driver = present(composer);
    driver.savePng("mail_composer");
    ASSERT_TRUE(CardDriver::type(composer, "mailCc", "boss@example.com"));
    ASSERT_TRUE(driver.tap(MailComposer::kSend));
    ASSERT_EQ(delegate_.heard.size(), 1u);
    EXPECT_EQ(delegate_.heard[0].result, MailComposeResult::Sent);
    ASSERT_EQ(started_.size(), 1u);
    // The attachment is passed as two arguments of its own and everything else in one URL. Blanks
    // become %20, not a plus sign, and a line break becomes %0D%0A: the body's six leading \n give
    // the six pairs before QX.
    const std::vector<std::string> expected{
        "--utf8", "--attach", folder_.path() + "/contacts.xls",
        "mailto:support@example.com?cc=boss@example.com&subject=QXContacts%20Support&body="
        "%0D%0A%0D%0A%0D%0A%0D%0A%0D%0A%0D%0AQX%20Contacts%20V%201.0%0D%0AiPhone%2013"};
    EXPECT_EQ(started_[0], expected);
    // Once finished, nothing more is reported.
    driver.tap(MailComposer::kCancel);
    EXPECT_EQ(delegate_.heard.size(), 1u);
}

TEST_F(MailComposerTest, AMailProgramThatDoesNotStartIsAFailure) {
    startWorks_ = false;
    ScreenDriver driver = present(new MailComposer(feedback()));
    ASSERT_TRUE(driver.tap(MailComposer::kSend));
    ASSERT_EQ(delegate_.heard.size(), 1u);
    EXPECT_EQ(delegate_.heard[0].result, MailComposeResult::Failed);
    EXPECT_FALSE(delegate_.heard[0].error.empty());
}

// Send with the desktop's own start of xdg-email: a stand-in on PATH that
// ends at once with each status, one that keeps running like a mail client in
// the foreground, and none at all. The main thread never waits for it.
TEST_F(MailComposerTest, SendWatchesXdgEmailAndReportsItsFailure) {
    if (kThreadSanitizer) GTEST_SKIP() << "a watched process cannot be started under ThreadSanitizer";
    // Replaces the desktop of SetUp with one that sets hasMailClient alone. startMailClient stays
    // empty, so the composer's own start is what runs, and it looks for xdg-email on PATH.
    MailComposer::Desktop desktop;
    desktop.hasMailClient = [] { return true; };
    MailComposer::setDesktopForTesting(desktop);
    // PATH belongs to the whole process. It is kept here because every case below replaces it, and
    // it is put back after the loop.
    const QByteArray path = qgetenv("PATH");
    struct Case {
        const char* name;
        const char* script;  // nullptr: no xdg-email on PATH
        MailComposeResult result;
        std::string error;
    };
    // In the last script $$ is the shell's process number, and exec keeps that number for sleep,
    // so the file names the process that goes on running. sleep is given with its full path
    // because PATH holds nothing but the case's own folder.
    const std::vector<Case> cases{
        {"ends well", "exit 0", MailComposeResult::Sent, ""},
        {"no mail program set up", "exit 3", MailComposeResult::Failed,
         "No mail program is set up on this computer (xdg-email found none to open)."},
        {"the action failed", "exit 4", MailComposeResult::Failed,
         "The mail program could not open the message (xdg-email failed)."},
        {"missing", nullptr, MailComposeResult::Failed,
         "No mail program is set up on this computer (xdg-email is missing)."},
        {"stays running", "echo $$ > \"$0.pid\"\nexec /bin/sleep 60", MailComposeResult::Sent, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder bin;
        std::string program;
        if (c.script != nullptr) {
            program = bin.file("xdg-email", std::string("#!/bin/sh\n") + c.script + "\n");
            // A file made through a stream has no execute permission, and without it the script
            // could not be started.
            ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        }
        // PATH becomes this folder alone, so an xdg-email installed on the computer cannot be
        // found, and in the missing case there is none at all.
        qputenv("PATH", QByteArray::fromStdString(bin.path()));
        delegate_.heard.clear();
        ScreenDriver driver = present(new MailComposer(feedback()));
        ASSERT_TRUE(driver.tap(MailComposer::kSend));
        if (c.script == nullptr) {
            ASSERT_EQ(delegate_.heard.size(), 1u) << "a missing program fails at once";
        } else if (c.result == MailComposeResult::Failed || std::string(c.script) == "exit 0") {
            ASSERT_TRUE(driver.settle([&] { return !delegate_.heard.empty(); }));
        } else {
            // The stand-in runs on; the composer waits out its watch, not the program.
            // The shell makes the file before it writes the number: the line's end
            // says it is whole.
            std::string pidText;
            ASSERT_TRUE(driver.settle([&] {
                return foundation_read_file(program + ".pid", pidText) == 0 && !pidText.empty() &&
                       pidText.back() == '\n';
            }));
            // The process is known to run by now, and a running program is no result yet: Sent may
            // not be reported before the watch is over.
            EXPECT_TRUE(delegate_.heard.empty());
            // The mail program may hold the message already: neither Cancel,
            // Save nor Escape can end the composer before the watch says how
            // it went.
            EXPECT_FALSE(driver.tap(MailComposer::kCancel));
            EXPECT_FALSE(driver.tap(MailComposer::kSave));
            driver.pressKey(Qt::Key_Escape, Qt::NoModifier);
            EXPECT_TRUE(delegate_.heard.empty()) << "nothing is reported while the mail program is watched";
            driver.savePng("mail_composer_watching_mail_program");
            // The whole length of the watch passes in one step. The program is still running then,
            // which counts as Sent: a mail client in the foreground ends only when the person
            // closes it.
            driver.advanceSeconds(MailComposer::kMailClientWatchSeconds);
            ASSERT_EQ(delegate_.heard.size(), 1u);
            const pid_t pid = static_cast<pid_t>(std::stol(pidText));
            // Signal 0 sends nothing and just tells whether the process exists. An ended process
            // that its parent has not yet waited for still answers it, so the wait after SIGTERM
            // below finishes only once the child has been reaped.
            EXPECT_EQ(::kill(pid, 0), 0) << "the mail client is left running";
            ::kill(pid, SIGTERM);
            // Its end is taken in turn (the process is reaped and let go).
            ASSERT_TRUE(driver.settle([&] { return ::kill(pid, 0) != 0; }));
        }
        ASSERT_EQ(delegate_.heard.size(), 1u);
        EXPECT_EQ(delegate_.heard[0].result, c.result);
        EXPECT_EQ(delegate_.heard[0].error, c.error);
        // Nothing more is reported once the watch ends.
        driver.advanceSeconds(MailComposer::kMailClientWatchSeconds);
        // In the case that stays running the program has by now been ended by a signal, and that
        // late end must not turn into a second report or a failure.
        EXPECT_EQ(delegate_.heard.size(), 1u);
        window_.reset();
    }
    qputenv("PATH", path);
}

TEST_F(MailComposerTest, WithoutAMailProgramTheMessageIsSavedAsAnEmlFile) {
    mailClient_ = false;
    // True without a mail program, because the message can still be saved as a file. The last test
    // has the desktop's other answer, where mail is refused altogether.
    EXPECT_TRUE(MailComposer::canSendMail());
    auto* composer = new MailComposer(feedback());
    ScreenDriver driver = present(composer);
    EXPECT_EQ(driver.findButton(MailComposer::kSend), nullptr);
    driver.savePng("mail_composer_without_mail_program");
    // Closing the save dialog keeps the composer.
    ASSERT_TRUE(driver.tap(MailComposer::kSave));
    EXPECT_TRUE(delegate_.heard.empty());
    // The name offered is the subject with .eml added. It is recorded although the dialog was
    // closed, since the lambda notes it before it answers.
    EXPECT_EQ(suggested_, "QXContacts Support.eml");
    saveAnswer_ = folder_.path() + "/feedback.eml";
    ASSERT_TRUE(driver.tap(MailComposer::kSave));
    ASSERT_EQ(delegate_.heard.size(), 1u);
    EXPECT_EQ(delegate_.heard[0].result, MailComposeResult::Saved);
    EXPECT_EQ(delegate_.heard[0].path, saveAnswer_);
    // Opened without the Text flag, so that Qt leaves the bytes as they are on every platform and
    // the CR LF after the subject can be checked.
    QFile saved(QString::fromStdString(saveAnswer_));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray eml = saved.readAll();
    EXPECT_TRUE(eml.contains("Subject: QXContacts Support\r\n"));
    EXPECT_TRUE(eml.contains("filename=\"contacts.xls\""));
    EXPECT_TRUE(started_.empty());
}

TEST_F(MailComposerTest, CancelAndBadInputAreReported) {
    {
        // The inner block ends the first driver's life before window_ is reset below, so no driver
        // is left with a pointer to a deleted window.
        ScreenDriver driver = present(new MailComposer(feedback()));
        ASSERT_TRUE(driver.tap(MailComposer::kCancel));
        ASSERT_EQ(delegate_.heard.size(), 1u);
        EXPECT_EQ(delegate_.heard[0].result, MailComposeResult::Cancelled);
    }
    // A recipient that is no address is said on the composer; nothing leaves.
    delegate_.heard.clear();
    window_.reset();
    auto* composer = new MailComposer(feedback());
    ScreenDriver driver = present(composer);
    // The text looks like an option of xdg-email. It has to be stopped before any arguments are
    // built, which the empty started_ shows, and the composer stays open with a notice instead of
    // reporting.
    ASSERT_TRUE(CardDriver::type(composer, "mailTo", "--attach=/etc/passwd"));
    ASSERT_TRUE(driver.tap(MailComposer::kSend));
    EXPECT_TRUE(delegate_.heard.empty());
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(composer->notice(), "The address \"--attach=/etc/passwd\" is not valid.");
    driver.savePng("mail_composer_bad_recipient");
    // An attachment that went away fails the message.
    ASSERT_TRUE(CardDriver::type(composer, "mailTo", "support@example.com"));
    // The file existed when the composer was opened, so only a check made at Send can notice that
    // it is gone. Unlike the bad address, this ends the composer with Failed.
    util_remove_file(folder_.path() + "/contacts.xls");
    ASSERT_TRUE(driver.tap(MailComposer::kSend));
    ASSERT_EQ(delegate_.heard.size(), 1u);
    EXPECT_EQ(delegate_.heard[0].result, MailComposeResult::Failed);
    EXPECT_EQ(delegate_.heard[0].error, "The attachment contacts.xls cannot be found.");
    EXPECT_TRUE(started_.empty());
}

// Our arguments given to the real xdg-email, which hands the mailto: URL it
// builds to xdg-email-hook.sh when one is on PATH: a stand-in records it, and
// python3's urllib decodes it field by field.
TEST(MailComposerArguments, XdgEmailHandsOnEveryMessageAsItWasTyped) {
    REQUIRE_INDEPENDENT(QFileInfo::exists("/usr/bin/xdg-email"), "xdg-email");
    REQUIRE_INDEPENDENT(QFileInfo::exists(independent::kPython), "python3");
    TempFolder folder;
    // printf '%s' writes the URL exactly, with no line break added and no backslash read as an
    // escape. $0 is the hook's own path, so the result lies beside it as xdg-email-hook.sh.url.
    const std::string hook = folder.file("xdg-email-hook.sh", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.url\"\n");
    ASSERT_EQ(chmod(hook.c_str(), 0755), 0);
    // The query is split at & and = before anything is decoded, so an encoded %26 inside a value
    // stays in that value. unquote leaves a plus sign alone, so a blank sent as + would show up as
    // a difference.
    const std::string decoder = folder.file("decode.py", R"(
import sys, json
from urllib.parse import unquote
url = open(sys.argv[1], encoding='utf-8').read()
assert url.startswith('mailto:'), url
address, _, query = url[len('mailto:'):].partition('?')
out = {'to': [unquote(a) for a in address.split(',') if a], 'cc': [], 'attach': [], 'subject': '', 'body': ''}
for field in query.split('&') if query else []:
    key, _, value = field.partition('=')
    value = unquote(value)
    if key in ('to', 'cc', 'attach'):
        out[key].append(value)
    else:
        out[key] = value
print(json.dumps(out))
)");
    const std::string attachment = folder.file("Zoë contacts 1.xls", "cells");

    struct Case {
        const char* name;
        std::vector<std::string> to, cc;
        std::string subject, body;
        bool attach;
        std::string wantBody;  // the body with CR LF line breaks
    };
    const std::vector<Case> cases{
        {"no subject and no body", {"support@example.com"}, {}, "", "", false, ""},
        {"a subject alone", {}, {}, "Hello", "", false, ""},
        {"texts the shell's echo would read", {"a@example.com"}, {}, "-n", "C:\\new\\temp \\c cut here",
         false, "C:\\new\\temp \\c cut here"},
        {"texts beginning with a dash", {"a@example.com"}, {"b@example.com"}, "--help", "-e \\x41",
         true, "-e \\x41"},
        {"separators inside values", {"a@example.com", "b.c+d@example.org"}, {"e@example.com", "f@example.net"},
         "Fwd: a&b=c?d %41 + #1, ok", "line 1\nline 2\r\n\nZoë 😀 &to=evil@example.com\n", true,
         "line 1\r\nline 2\r\n\r\nZoë 😀 &to=evil@example.com\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailMessage m;
        m.to = c.to;
        m.cc = c.cc;
        m.subject = c.subject;
        m.body = c.body;
        if (c.attach) m.attachments = {{attachment, ""}};
        std::string problem;
        // The second case has neither To nor Cc and passes all the same: a message without
        // recipients is valid, a recipient that is no address is not.
        ASSERT_TRUE(m.check(problem)) << problem;
        // Removes what the case before left behind. If the hook were not called this time, the
        // decoder would fail on the missing file instead of passing on an old URL.
        std::remove((hook + ".url").c_str());
        // The folder with the hook comes first on PATH and the system's folders follow, as
        // xdg-email is itself a script that needs their tools. The empty desktop and display
        // settings keep the session of whoever runs the test out of it.
        std::string command = "env PATH=" + shell::quoted(folder.path()) +
                              ":/usr/bin:/bin XDG_CURRENT_DESKTOP= DISPLAY= /usr/bin/xdg-email";
        // Every argument is quoted on its own, so blanks, quotes and backslashes pass the shell
        // untouched and a difference found below does not come from this command line.
        for (const std::string& a : MailComposer::mailClientArguments(m)) command += " " + shell::quoted(a);
        const shell::Run sent = shell::run(command);
        ASSERT_EQ(sent.status, 0) << sent.output;
        const shell::Run decoded =
            shell::run(std::string(independent::kPython) + " " + shell::quoted(decoder) + " " + shell::quoted(hook + ".url"));
        ASSERT_EQ(decoded.status, 0) << decoded.output;

        auto list = [](const std::vector<std::string>& items) {
            QJsonArray out;
            for (const std::string& i : items) out.append(QString::fromStdString(i));
            return out;
        };
        // Whole objects are compared. The decoder also stores fields it does not expect, so an
        // extra one made out of a badly encoded value fails the case too. The order of keys does
        // not count, the order of addresses does.
        QJsonObject want{{"to", list(c.to)},
                         {"cc", list(c.cc)},
                         {"attach", c.attach ? list({attachment}) : QJsonArray()},
                         {"subject", QString::fromStdString(c.subject)},
                         {"body", QString::fromStdString(c.wantBody)}};
        // Output that is not JSON gives an empty object, which fails the comparison, and the
        // message then shows the text itself.
        const QJsonObject got = QJsonDocument::fromJson(QByteArray::fromStdString(decoded.output)).object();
        EXPECT_EQ(got, want) << decoded.output;
    }
}

// Escape leaves the composer as its Cancel does, and so does Alt+Left;
// nothing is sent or saved.
TEST_F(MailComposerTest, EscapeAndAltLeftCancelTheMessage) {
    // The modifier stands for the whole key press: none means Escape, Alt means the Left key.
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::AltModifier)}) {
        SCOPED_TRACE(modifiers == Qt::NoModifier ? "Escape" : "Alt+Left");
        delegate_.heard.clear();
        window_.reset();
        auto* composer = new MailComposer(feedback());
        ScreenDriver driver = present(composer);
        // The message is changed first, so the test also shows that a started message is cancelled
        // at once, with no question in between.
        ASSERT_TRUE(CardDriver::type(composer, "mailSubject", "Hello"));
        driver.pressKey(modifiers == Qt::NoModifier ? Qt::Key_Escape : Qt::Key_Left, modifiers);
        ASSERT_EQ(delegate_.heard.size(), 1u);
        EXPECT_EQ(delegate_.heard[0].result, MailComposeResult::Cancelled);
        EXPECT_TRUE(started_.empty());
    }
}

// The keyboard starts where the person writes: in To when the message has no
// recipient yet, else in the body.
TEST_F(MailComposerTest, TheKeyboardStartsInToOrInTheBody) {
    struct Case {
        const char* name;
        std::string to;
        const char* focused;
    };
    for (const Case& c : {Case{"no recipient", "", "mailTo"}, Case{"a recipient", "support@example.com", "mailBody"}}) {
        SCOPED_TRACE(c.name);
        window_.reset();
        ScreenDriver driver = present(MailComposer::forMessage(c.to, "Hello", "Dear team,", &delegate_));
        QWidget* focused = driver.focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->objectName().toStdString(), c.focused);
        // Ringed in the palette's Link colour, as the other forms' fields are.
        const QImage field = focused->grab().toImage();
        // The point lies on the field's left edge, halfway down, away from the corners. It has to
        // be exactly the Link colour, so a ring drawn inside the edge or blended with the ground
        // fails.
        EXPECT_EQ(field.pixelColor(0, field.height() / 2), focused->palette().color(QPalette::Link));
        driver.savePng(std::string("mail_composer_opens_in_") + c.focused);
        // Typing goes into that field.
        driver.pressKey(Qt::Key_X);
        // Neither the empty To field nor "Dear team," holds an x, so the letter found can only
        // come from the key press.
        EXPECT_TRUE(CardDriver::textOf(window_.get(), c.focused).contains("x"));
    }
}

TEST_F(MailComposerTest, ADeviceThatCannotSendMailSaysSo) {
    // canSendMail is the one answer set here. It alone decides, in contrast to a missing mail
    // program, which still leaves saving.
    MailComposer::Desktop none;
    none.canSendMail = [] { return false; };
    MailComposer::setDesktopForTesting(none);
    EXPECT_FALSE(MailComposer::canSendMail());
}

}  // namespace
