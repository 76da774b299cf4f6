// The book service's writes of a book's contents and of the book itself:
// contacts, merges, groups and memberships through the device account (a
// phone copy's), the local store and the working set, by the writer's one
// compensation rule; a book added, renamed or deleted in the local store.
// Each call reads the working set on the main thread and gives a write for
// QXBookWriter to carry out. Part of QXBookService, which owns it; the calls
// are those of the service of the same names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/book/service/QXBookService.h"

class QXBookWords;
class QXContactManager;

class QXBookWrites {
  public:
    using BookPtr = QXBookService::BookPtr;
    using ContactPtr = QXBookService::ContactPtr;
    using GroupPtr = QXBookService::GroupPtr;
    using WritePtr = QXBookService::WritePtr;

    // Both borrowed; they must outlive the object and every write it made.
    QXBookWrites(QXContactManager& local, QXBookWords& words);
    QXBookWrites(const QXBookWrites&) = delete;
    QXBookWrites& operator=(const QXBookWrites&) = delete;

    WritePtr addContact(const BookPtr& book, const ContactPtr& contact);
    WritePtr updateContact(const BookPtr& book, const ContactPtr& listed, const ContactPtr& edited);
    WritePtr saveCardOfContact(const BookPtr& book, const ContactPtr& listed, std::shared_ptr<DevContactStore> store,
                               DevSaveRequest request, std::string identifier, std::shared_ptr<DevContact> saved);
    WritePtr deleteContact(const BookPtr& book, const ContactPtr& contact);
    WritePtr deleteContacts(const BookPtr& book, const std::vector<ContactPtr>& contacts);
    WritePtr mergeContacts(const BookPtr& book, const std::vector<ContactPtr>& duplicates, const ContactPtr& merged,
                           const std::vector<GroupPtr>& groups);

    WritePtr addGroup(const BookPtr& book, const std::string& name, GroupPtr* made);
    WritePtr renameGroup(const BookPtr& book, const GroupPtr& group, const std::string& name);
    WritePtr deleteGroup(const BookPtr& book, const GroupPtr& group);
    WritePtr setMember(const BookPtr& book, const GroupPtr& group, const ContactPtr& contact, bool member);

    WritePtr addBook(const std::string& title);
    WritePtr addBookFrom(const BookPtr& read);
    WritePtr renameBook(const BookPtr& book, const std::string& title);
    WritePtr deleteBook(const std::shared_ptr<QXContactSource>& source);

  private:
    QXContactManager& local_;
    QXBookWords& words_;
};
