// The book service's writes that reach the device alone: the temporary and
// saved device contacts a card used, the contact card's own store (its save
// and the names of its picker) and the phone copies (one stored book per
// device account) brought up to date, rebuilt or hidden. Each call gives a
// write for QXBookWriter to carry out in turn with the others. Part of
// QXBookService, which owns it; the calls are those of the service of the
// same names.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/book/service/QXBookService.h"

class MainQueue;
class QXContactManager;

class QXDeviceWrites {
  public:
    using ContactPtr = QXBookService::ContactPtr;
    using WritePtr = QXBookService::WritePtr;
    using OnProgress = QXBookService::OnProgress;
    using CardName = QXBookService::CardName;

    // Both borrowed; they must outlive the object and every write it made.
    QXDeviceWrites(QXContactManager& local, MainQueue& main);
    QXDeviceWrites(const QXDeviceWrites&) = delete;
    QXDeviceWrites& operator=(const QXDeviceWrites&) = delete;

    WritePtr makeTempContact(const ContactPtr& contact, std::shared_ptr<std::shared_ptr<DevContact>> made);
    WritePtr removeTempContact(std::shared_ptr<DevContact> temp);
    WritePtr removeDeviceContact(const std::string& devContactId);
    WritePtr readDeviceContact(const std::string& devContactId, std::shared_ptr<std::shared_ptr<DevContact>> found);

    WritePtr saveCard(std::shared_ptr<DevContactStore> store, DevSaveRequest request, std::string identifier,
                      std::shared_ptr<DevContact> saved);
    WritePtr readCardNames(std::shared_ptr<DevContactStore> store, std::shared_ptr<std::vector<CardName>> names);
    WritePtr deviceJob(std::function<QXBookError()> job);

    WritePtr syncPhoneCopy(OnProgress progress);
    WritePtr rebuildPhoneCopy(OnProgress progress);
    WritePtr hidePhoneCopy();

  private:
    // Deletes every phone copy, then copies every account anew (or not, to
    // hide them), and keeps the choice in the settings once that is done.
    WritePtr replacePhoneCopy(bool hide, OnProgress progress = nullptr);

    QXContactManager& local_;
    MainQueue& main_;
};
