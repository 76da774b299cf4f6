// The export tests' fixture: the old version's screen fixture with a device
// store of the test's own (access granted) and fresh settings, named
// "contacts" files and no duplicate merging; and what the jobs left in the
// temporary folder.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "oldversion/engine/CommonUtilObject.h"
#include "platform/foundation/GlobalQueue.h"

#include "oldversion/engine/ParamsObject.h"
#include "oldversion/ui/tests/OldUiFixture.h"
#include "platform/contacts/DevContactStore.h"

class OldExportTest : public OldUiTest {
  protected:
    void SetUp() override {
        OldUiTest::SetUp();
        ASSERT_EQ(DevContactStore::open(home() + "/Library/" + DevContactStore::kFileName, store_),
                  kDevContactsOk);
        store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        DevContactStore::setSharedForTesting(store_);
        params_ = std::make_shared<ParamsObject>();
        params_->loadFromFile(ParamsObject::kFileName);
        params_->initArrays();
        setGlobalParams(params_);
        params_->setAParam("Export_FileName", "contacts");
        params_->setAParam("Export_MergeDuplicates", "No");
    }
    void TearDown() override {
        // The screens and workers go first, then what they used.
        OldUiTest::TearDown();
        setGlobalParams(nullptr);
        DevContactStore::setSharedForTesting(nullptr);
        store_.reset();
    }

    // The files under the temporary folder, relative to it, sorted.
    static std::vector<std::string> filesInTmp() {
        namespace fs = std::filesystem;
        const std::string tmp = CommonUtilObject::temporaryFilePath();
        std::vector<std::string> found;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(tmp, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (!it->is_directory()) found.push_back(fs::relative(it->path(), tmp).string());
        std::sort(found.begin(), found.end());
        return found;
    }
    // The same once the removals the jobs handed to the background queue are done.
    static std::vector<std::string> filesLeftInTmp() {
        GlobalQueue::shared().waitIdle();
        return filesInTmp();
    }

    // OldUiTest's, with params_ the settings installed.
    std::shared_ptr<MemoryKeyring> lockAwayThePassword(const std::string& password) {
        std::shared_ptr<MemoryKeyring> keyring = OldUiTest::lockAwayThePassword(password);
        params_ = gGlobalParams();
        params_->setAParam("Export_FileName", "contacts");
        return keyring;
    }

    std::shared_ptr<DevContactStore> store_;
    std::shared_ptr<ParamsObject> params_;
};
