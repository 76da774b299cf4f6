// The export tests' fixture: the old version's screen fixture with a device
// store of the test's own (access granted) and fresh settings, named
// "contacts" files and no duplicate merging.
#pragma once

#include <memory>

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

    std::shared_ptr<DevContactStore> store_;
    std::shared_ptr<ParamsObject> params_;
};
