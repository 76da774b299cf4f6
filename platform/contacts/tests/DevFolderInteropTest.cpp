// The folder store beside the programs that share the user's address books:
// khard reads and writes the same cards, vdirsyncer syncs them with a
// Radicale CardDAV server on 127.0.0.1. In CI (CI=true) a missing program
// fails its test; elsewhere the test is skipped.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/contacts/DevContactLabels.h"
#include "platform/contacts/tests/DevFolderTestSupport.h"
#include "platform/foundation/MainQueue.h"

namespace {

// Only the exact value "true" counts: with CI unset, or set to "1", this is false and a missing
// program skips the test.
bool inCI() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// The shell's own lookup decides, through its exit status. The name goes into the command
// unquoted, so it must be a plain program name.
bool haveProgram(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// FAIL and GTEST_SKIP both return from the function they stand in, so this must be used directly
// in a test body, before the first step that needs the program. In CI the FAIL returns first and
// the skip is not reached.
#define REQUIRE_PROGRAM(name)                                                  \
    do {                                                                       \
        if (!haveProgram(name)) {                                              \
            if (inCI()) FAIL() << name << " is missing (scripts/install-deps.sh)"; \
            GTEST_SKIP() << name << " is not installed";                       \
        }                                                                      \
    } while (0)

// Runs a shell command; its standard output, and its exit status in `status`.
std::string run(const std::string& command, int& status) {
    std::string out;
    // Standard error is mixed into the returned text, so a failed check can print the program's
    // complaint. In a pipeline the redirection covers the last command only.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        // No process was started; -1 makes a caller's check for 0 fail.
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The output has been read to its end by now, so the child can't be stuck on a full pipe. The
    // value is a wait status, not a bare exit code: exit 1 arrives as 256 on Linux, and callers
    // should compare with 0 only.
    status = pclose(p);
    return out;
}

// Splits text into lines, drops the empty ones and sorts the rest, so that comparisons don't
// depend on output order: "b\n\na" gives {"a", "b"}. A last line without a line end is kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

class DevFolderKhardTest : public DevFolderFixture {
  protected:
    // khard over the default address book of the store.
    std::string khard(const std::string& args) {
        // The configuration is written on the first call of a test and reused by later ones. With
        // /bin/false as both editors, a command that wants an editor fails instead of waiting for
        // input.
        std::string config = folder_ + "/khard.conf";
        if (!util_file_exists(config))
            writeFile(config, "[addressbooks]\n[[phone]]\npath = " + book() +
                                  "\n\n[general]\ndefault_action = list\neditor = /bin/false\n"
                                  "merge_editor = /bin/false\n\n[vcard]\npreferred_version = 3.0\n"
                                  "skip_unparsable = no\n");
        int status = 0;
        std::string out = run("khard -c '" + config + "' " + args, status);
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value. The caller still gets the output after a failure.
        EXPECT_EQ(status, 0) << args << "\n" << out;
        return out;
    }
};

}  // namespace

TEST_F(DevFolderKhardTest, KhardListsTheContactsWeSave) {
    REQUIRE_PROGRAM("khard");
    DevSaveRequest request;
    DevContact ann;
    ann.givenName = "Ann-Marie";
    ann.familyName = "Åberg";
    ann.phoneNumbers = {{kDevLabelPhoneNumberMobile, "+46 70 123 45 67"},
                        {kDevLabelWork, "+46 8 123 456"}};
    ann.emailAddresses = {{kDevLabelHome, "ann@example.se"}};
    DevContact bo;
    bo.givenName = "Bo";
    bo.familyName = "Ek";
    bo.emailAddresses = {{kDevLabelWork, "bo@example.se"}, {"", "bo@other.example"}};
    // The ids returned here are usable before the request is saved, so the memberships below go
    // into the same save as the contacts and groups they join.
    std::string annId = request.addContact(ann, "");
    std::string boId = request.addContact(bo, "");
    std::string friends = request.addGroup(DevGroup{"", "Friends", ""}, "");
    std::string climbing = request.addGroup(DevGroup{"", "Climbing", ""}, "");
    request.addMember(annId, friends);
    request.addMember(annId, climbing);
    request.addMember(boId, friends);
    save(request);

    // Both sides pass through lines(), so the order of the contacts is free, but the order of
    // categories within a line is not: it must match the order in which Ann-Marie was added to the
    // groups.
    EXPECT_EQ(lines(khard("list -p -F uid,first_name,last_name,categories")),
              lines(annId + "\tAnn-Marie\tÅberg\t['Friends', 'Climbing']\n" + boId +
                    "\tBo\tEk\t['Friends']\n"));
    EXPECT_EQ(lines(khard("phone -p")), lines("+46 70 123 45 67\tAnn-Marie Åberg\tcell\n"
                                              "+46 8 123 456\tAnn-Marie Åberg\twork\n"));
    // The sort puts khard's search line after the three addresses, and the comparison of the first
    // three entries relies on that.
    std::vector<std::string> emails = lines(khard("email -p"));
    ASSERT_EQ(emails.size(), 4u) << khard("email -p");  // a search line, then the addresses
    EXPECT_EQ(std::vector<std::string>(emails.begin(), emails.begin() + 3),
              lines("ann@example.se\tAnn-Marie Åberg\thome\nbo@example.se\tBo Ek\twork\n"
                    "bo@other.example\tBo Ek\tinternet\n"));  // khard's word for none
}

TEST_F(DevFolderKhardTest, ContactsKhardMakesAppearWhileTheStoreWatches) {
    REQUIRE_PROGRAM("khard");
    ASSERT_EQ(all().size(), 0u);  // the book's folder exists
    // Watching starts while the book is still empty and before khard runs, so the card has to
    // arrive as a change.
    ASSERT_EQ(store_->startWatchingFolder(), kDevContactsOk);
    writeFile(folder_ + "/new.yaml",
              "First name : Kim\nLast name : Ho\nOrganisation : Acme\n"
              "Categories : [Friends, Climbing]\n"
              "Phone :\n    cell : +1 555 0123\n    work : +1 555 0124\n"
              "Email :\n    home : kim@example.com\n");
    khard("new -a phone -i '" + folder_ + "/new.yaml'");
    // khard links its new card into place: the watch takes it in, unasked.
    EXPECT_TRUE(MainQueue::main().runUntil([&] { return all().size() == 1u; }, std::chrono::seconds(30)));
    std::vector<DevContact> contacts = all();
    // This must stop the test on a timeout, since contacts[0] is read next. kim refers into this
    // vector, which therefore must not be reassigned while kim is in use.
    ASSERT_EQ(contacts.size(), 1u);
    const DevContact& kim = contacts[0];
    EXPECT_EQ(kim.givenName, "Kim");
    EXPECT_EQ(kim.familyName, "Ho");
    EXPECT_EQ(kim.organizationName, "Acme");
    EXPECT_EQ(kim.phoneNumbers,
              (std::vector<DevLabeledValue<std::string>>{{kDevLabelPhoneNumberMobile, "+1 555 0123"},
                                                         {kDevLabelWork, "+1 555 0124"}}));
    EXPECT_EQ(kim.emailAddresses,
              (std::vector<DevLabeledValue<std::string>>{{kDevLabelHome, "kim@example.com"}}));
    std::vector<DevGroup> groups;
    ASSERT_EQ(store_->fetchGroupsOfContact(kim.identifier, groups), kDevContactsOk);
    std::vector<std::string> names;
    for (const DevGroup& g : groups) names.push_back(g.name);
    // Sorted so that the check doesn't depend on the order in which the store returns the groups.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Climbing", "Friends"}));

    // Our edit of khard's card keeps what khard wrote and we did not touch.
    std::vector<std::string> before = lines(readFile(book() + "/" + listing(book())[0]));
    DevContact edit = kim;
    // The edit is marked as carrying the note alone; the other fields copied from kim are not
    // meant to be written.
    edit.keys = kDevKeyNote;
    edit.note = "edited here";
    DevSaveRequest request;
    request.updateContact(edit);
    save(request);
    // The comparison goes one way: each line of the old card must still be there letter for
    // letter, while new lines, such as the note, are allowed.
    std::vector<std::string> after = lines(readFile(book() + "/" + listing(book())[0]));
    for (const std::string& line : before) EXPECT_NE(std::find(after.begin(), after.end(), line), after.end()) << line;
    EXPECT_NE(khard("show --format yaml Kim").find("edited here"), std::string::npos);
}

// A vCard 2.1 card in quoted-printable, as old phones write them: the store
// reads the names khard reads, and an edit leaves a card khard reads the
// same way (the edited name decoded, the others as they were).
TEST_F(DevFolderKhardTest, AQuotedPrintableCardReadsAndEditsAsKhardReadsIt) {
    REQUIRE_PROGRAM("khard");
    ASSERT_EQ(all().size(), 0u);  // the book's folder exists
    // The card mixes two charsets, so each property must be decoded by its own parameter: =FC and
    // =E9 are ü and é in ISO-8859-1, while ß takes the two bytes =C3=9F in UTF-8.
    writeFile(book() + "/qp.vcf",
              "BEGIN:VCARD\r\nVERSION:2.1\r\nUID:qp-card\r\n"
              "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;Jos=E9;;;\r\n"
              "FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Jos=E9 M=FCller\r\n"
              "ORG;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Stra=C3=9Fenbau AG\r\n"
              "TEL;CELL:+1 555 0100\r\nEND:VCARD\r\n");
    std::string listed = khard("list -p -F first_name,last_name,organisations");
    // Searched for rather than compared whole, because khard's output may hold other lines, its
    // standard error included.
    ASSERT_NE(listed.find("José\tMüller\t[['Straßenbau AG']]\n"), std::string::npos) << listed;
    std::vector<DevContact> contacts = all();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].givenName, "José");
    EXPECT_EQ(contacts[0].familyName, "Müller");
    EXPECT_EQ(contacts[0].organizationName, "Straßenbau AG");

    DevContact edit = contacts[0];
    edit.givenName = "Josefine";
    saveEdit(edit, kDevKeyNames);
    listed = khard("list -p -F first_name,last_name,organisations");
    EXPECT_NE(listed.find("Josefine\tMüller\t[['Straßenbau AG']]\n"), std::string::npos) << listed;
    // If the family name had kept its encoded bytes but lost its ENCODING parameter, khard would
    // show M=FCller as plain text.
    EXPECT_EQ(listed.find("=FC"), std::string::npos) << listed;
    contacts = all();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].givenName, "Josefine");
    EXPECT_EQ(contacts[0].familyName, "Müller");
}

namespace {

// A Radicale server on a free port of 127.0.0.1, stopped with the object.
class RadicaleServer {
  public:
    // Starts the server and waits until its port is known. On any failure port() stays 0, which
    // the caller must check before using the server; log() then holds what was printed so far.
    explicit RadicaleServer(const std::string& storage) {
        int err[2];
        // With no pipe there is no child, descriptor or thread, and the destructor finds nothing
        // to undo.
        if (pipe(err) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Output and errors both go to the pipe, since the port is learned from what the
            // server prints. The original descriptors are closed only after they have been
            // duplicated.
            dup2(err[1], 2);
            dup2(err[1], 1);
            close(err[0]);
            close(err[1]);
            // Port 0 lets the system choose a free port, so parallel runs don't collide; the
            // number has to be read back from the log.
            execlp("radicale", "radicale", "--server-hosts", "127.0.0.1:0",
                   "--storage-filesystem-folder", storage.c_str(), "--auth-type", "none",
                   "--logging-level", "info", static_cast<char*>(nullptr));
            // Reached only if the program could not be started. _exit skips the exit handlers and
            // buffers copied from the test process. The pipe then closes, and the parent's read
            // ends at once instead of waiting out the deadline.
            _exit(127);
        }
        // The parent must give up its write end: while it stays open, read() never reports the end
        // of the log, and the join in the destructor would hang.
        close(err[1]);
        fd_ = err[0];
        // Its log names the port once it listens (30 s at most).
        std::string log;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            // Waits at most a second at a time so that the deadline is looked at even when the
            // server prints nothing.
            if (poll(&p, 1, 1000) <= 0) continue;
            char buf[1024];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            log.append(buf, static_cast<size_t>(n));
            size_t at = log.find("Listening on '[127.0.0.1]:");
            if (at != std::string::npos) {
                size_t end = log.find('\'', at + 26);
                if (end != std::string::npos) port_ = std::atoi(log.substr(at + 26, end - at - 26).c_str());
            }
        }
        log_ = log;
        // The rest of its log is read off so that it never blocks on a full pipe.
        drain_ = std::thread([fd = fd_] {
            char buf[4096];
            // Ends when the last holder of the write end is gone, normally when the server exits.
            while (read(fd, buf, sizeof buf) > 0) {
            }
        });
    }
    // The order matters: stopping the server closes the pipe, which ends the draining thread, and
    // only after the join is the descriptor closed, so it is never closed under a running read.
    // The test on pid_ also keeps kill() from getting -1, which would signal every process it may
    // reach.
    ~RadicaleServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
        }
        if (drain_.joinable()) drain_.join();
        if (fd_ >= 0) close(fd_);
    }
    int port() const { return port_; }
    const std::string& log() const { return log_; }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    // 0 means that no port was learned.
    int port_ = 0;
    std::string log_;
    std::thread drain_;
};

}  // namespace

using DevFolderCardDavTest = DevFolderFixture;

TEST_F(DevFolderCardDavTest, ContactsTravelBothWaysThroughVdirsyncerAndRadicale) {
    REQUIRE_PROGRAM("vdirsyncer");
    REQUIRE_PROGRAM("radicale");
    DevContact ann;
    ann.givenName = "Ann";
    ann.familyName = "Lee";
    ann.phoneNumbers = {{kDevLabelPhoneNumberMobile, "+1 555 0100"}};
    DevSaveRequest request;
    std::string annId = request.addContact(ann, "");
    save(request);

    // Being a local object, the server is also stopped when an ASSERT below leaves the test early.
    RadicaleServer server(folder_ + "/server");
    ASSERT_NE(server.port(), 0) << server.log();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    const std::string config = folder_ + "/vdirsyncer.conf";
    // The local side is the folder above the book, so each subfolder is a collection of its own,
    // and collections found on either side are synced. If a card changed on both sides, the local
    // one wins.
    writeFile(config, "[general]\nstatus_path = \"" + folder_ + "/status/\"\n\n"
                      "[pair phone]\na = \"local\"\nb = \"remote\"\n"
                      "collections = [\"from a\", \"from b\"]\nconflict_resolution = \"a wins\"\n\n"
                      "[storage local]\ntype = \"filesystem\"\npath = \"" + root_ + "/\"\n"
                      "fileext = \".vcf\"\n\n"
                      "[storage remote]\ntype = \"carddav\"\nurl = \"" + url + "\"\n"
                      "username = \"user\"\npassword = \"secret\"\n");
    int status = 0;
    // discover asks before it creates a collection missing on one side, and yes answers. The
    // status is that of the last command in the pipeline, so the end of yes doesn't count; a run
    // cut off after 120 seconds gives a nonzero status.
    std::string out = run("yes | timeout 120 vdirsyncer -c '" + config + "' discover", status);
    ASSERT_EQ(status, 0) << out;
    out = run("timeout 120 vdirsyncer -c '" + config + "' sync", status);
    ASSERT_EQ(status, 0) << out;

    // Our contact is on the server.
    std::string onServer =
        readFile(folder_ + "/server/collection-root/user/contacts/" + annId + ".vcf");
    EXPECT_NE(onServer.find("N:Lee;Ann;;;"), std::string::npos) << onServer;

    // Contacts added on the server reach us through the next sync while the
    // store watches: vdirsyncer links each card into place (with LF line
    // ends). Every one appears, one of them vCard 2.1 in quoted-printable,
    // and nothing else changes: our own card stays as it was, and the
    // history holds the adds alone.
    ASSERT_EQ(store_->startWatchingFolder(), kDevContactsOk);
    // Taken after our own contact was saved, so the history read from this token leaves that add
    // out.
    const std::string token = store_->currentHistoryToken();
    const std::vector<std::string> ourFiles = listing(book());
    ASSERT_EQ(ourFiles.size(), 1u);
    const std::string ourCard = readFile(book() + "/" + ourFiles[0]);
    // Puts a card straight on the server, past both the store and vdirsyncer. The user is the one
    // in the configuration above, so the card lands in the collection being synced. urlopen raises
    // on an HTTP error, which makes Python exit nonzero and the check on putStatus fail.
    auto put = [&](const std::string& name, const std::string& text) {
        writeFile(folder_ + "/" + name, text);
        int putStatus = 0;
        std::string putOut = run(
            "/usr/bin/python3 -c \"import base64,sys,urllib.request as u; "
            "r=u.Request(sys.argv[1], data=open(sys.argv[2],'rb').read(), method='PUT', "
            "headers={'Content-Type':'text/vcard','Authorization':'Basic '+"
            "base64.b64encode(b'user:secret').decode()}); print(u.urlopen(r, timeout=60).status)\" '" +
                url + "user/contacts/" + name + "' '" + folder_ + "/" + name + "'",
            putStatus);
        EXPECT_EQ(putStatus, 0) << putOut;
    };
    put("server-sam.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:server-sam\r\nFN:Sam Server\r\n"
                          "N:Server;Sam;;;\r\nTEL;TYPE=CELL:+1 555 0177\r\nEND:VCARD\r\n");
    put("server-qp.vcf", "BEGIN:VCARD\r\nVERSION:2.1\r\nUID:server-qp\r\n"
                         "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;Jos=E9;;;\r\n"
                         "FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Jos=E9 M=FCller\r\n"
                         "TEL;CELL:+1 555 0188\r\nEND:VCARD\r\n");
    const int kMore = 8;
    for (int i = 0; i < kMore; ++i) {
        const std::string n = std::to_string(i);
        put("server-" + n + ".vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:server-" + n +
                                        "\r\nFN:Zed " + n + "\r\nN:" + n + ";Zed;;;\r\nEND:VCARD\r\n");
    }
    out = run("timeout 120 vdirsyncer -c '" + config + "' sync", status);
    ASSERT_EQ(status, 0) << out;
    // Eleven: Ann, Sam, the quoted-printable card and the eight numbered ones.
    const size_t kAll = size_t(3 + kMore);
    EXPECT_TRUE(MainQueue::main().runUntil([&] { return all().size() == kAll; }, std::chrono::seconds(60)));
    std::vector<DevContact> contacts = all();
    ASSERT_EQ(contacts.size(), kAll);
    // The indexes rely on the order all() returns: Ann, José, Sam, then the Zeds. The numbers of
    // the Zeds are their family names and are not checked.
    EXPECT_EQ(contacts[0].givenName, "Ann");
    EXPECT_EQ(contacts[0].identifier, annId);
    EXPECT_EQ(contacts[1].givenName, "José");
    EXPECT_EQ(contacts[1].familyName, "Müller");
    EXPECT_EQ(contacts[2].givenName, "Sam");
    EXPECT_EQ(contacts[2].phoneNumbers,
              (std::vector<DevLabeledValue<std::string>>{{kDevLabelPhoneNumberMobile, "+1 555 0177"}}));
    for (size_t i = 3; i < kAll; ++i) EXPECT_EQ(contacts[i].givenName, "Zed");
    EXPECT_EQ(readFile(book() + "/" + ourFiles[0]), ourCard);
    std::vector<DevHistoryEvent> events;
    std::string now;
    ASSERT_EQ(store_->fetchChangeHistory(token, events, now), kDevContactsOk);
    // Ten adds, one for each card from the server. A card reported twice, or an extra event for
    // Ann, would break the count, and an update in place of an add would fail the check on the
    // kind.
    EXPECT_EQ(events.size(), kAll - 1);
    for (const DevHistoryEvent& e : events) EXPECT_EQ(e.kind, DevHistoryEventKind::AddContact);

    // The quoted-printable card edited here keeps vdirsyncer's LF line ends,
    // and its next sync carries the decoded name to the server; the cards
    // not edited go back unchanged.
    const std::string qpPath = book() + "/server-qp.vcf";
    ASSERT_TRUE(util_file_exists(qpPath)) << ::testing::PrintToString(listing(book()));
    // Makes sure the card has LF line ends before the edit; otherwise the same check after it
    // would say nothing about keeping them.
    ASSERT_EQ(readFile(qpPath).find('\r'), std::string::npos) << readFile(qpPath);
    const std::string serverBook = folder_ + "/server/collection-root/user/contacts/";
    // Read before the edit and the third sync, to be compared byte for byte at the end.
    const std::string samOnServer = readFile(serverBook + "server-sam.vcf");
    DevContact edit = contacts[1];
    edit.givenName = "Josefine";
    saveEdit(edit, kDevKeyNames);
    const std::string edited = readFile(qpPath);
    EXPECT_EQ(edited.find('\r'), std::string::npos) << edited;
    // The line ends on both sides pin the whole line: the name stands in plain UTF-8, with no
    // CHARSET or ENCODING parameter left on it.
    EXPECT_NE(edited.find("\nN:Müller;Josefine;;;\n"), std::string::npos) << edited;
    out = run("timeout 120 vdirsyncer -c '" + config + "' sync", status);
    ASSERT_EQ(status, 0) << out;
    const std::string qpOnServer = readFile(serverBook + "server-qp.vcf");
    // Looser than the check on the local file: neither the property name nor the line end is
    // included, so the server's choice of line ends doesn't matter.
    EXPECT_NE(qpOnServer.find("Müller;Josefine;;;"), std::string::npos) << qpOnServer;
    EXPECT_EQ(qpOnServer.find("=FC"), std::string::npos) << qpOnServer;
    EXPECT_EQ(readFile(serverBook + "server-sam.vcf"), samOnServer);
}
