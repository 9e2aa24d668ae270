// Before every wait (a DELAY, a wait on $RECEIVE) what the open files hold
// is handed on, so that a run killed while it waits has lost nothing.
#include "fake_system.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A text file that holds its lines until flushed, as the host's does.
class HoldingFile final : public platform::File {
public:
    explicit HoldingFile(std::string &flushed) : flushed_(flushed) {}
    FileTypeInfo typeInfo() const override { return {DEVICE_DISK, 0, 0, 0, FILE_CODE_EDIT}; }
    int16_t writeLine(const char *bytes, int16_t count) override {
        held_.append(bytes, static_cast<size_t>(count)).push_back('\n');
        return FERR_OK;
    }
    int16_t flush() override {
        flushed_ += held_;
        held_.clear();
        return FERR_OK;
    }

private:
    std::string &flushed_;
    std::string held_;
};

// Notes what had reached the file when each wait began.
class WaitingSystem final : public FakeSystem {
public:
    std::string flushed;
    std::vector<std::string> atWaits;

    int16_t openEdit(const platform::FileName &, bool,
                     std::unique_ptr<platform::File> &file) override {
        file = std::make_unique<HoldingFile>(flushed);
        return FERR_OK;
    }
    void delay(int64_t) override { atWaits.push_back(flushed); }
    int16_t awaitMessage(char *buffer, int16_t maxCount, int16_t &count) override {
        atWaits.push_back(flushed);
        const int16_t timeSignal = MSG_TIME_SIGNAL;
        count = std::min<int16_t>(maxCount, 2);
        std::memcpy(buffer, &timeSignal, static_cast<size_t>(count));
        return FERR_SYSTEM_MESSAGE;
    }
};

TEST(Waits, WhatWasWrittenIsHandedOnBeforeEachWait) {
    auto owned = std::make_unique<WaitingSystem>();
    WaitingSystem &system = *owned;
    platform::installSystem(std::move(owned));

    int16_t text = -1, receive = -1;
    ASSERT_EQ(OPENEDIT_("out", 3, text, 0, {}, {}, {}, 1), FERR_OK);
    ASSERT_EQ(FILE_OPEN_("$RECEIVE", 8, receive, {}, {}, 1, 2), FERR_OK);
    char message[10];

    WRITEEDIT(text, -2, "banner", 6);
    DELAY(500);
    WRITEEDIT(text, -2, "screen", 6);
    READX(receive, message, sizeof message);
    int16_t waited = -1;
    EXPECT_EQ(AWAITIOX(waited), FERR_SYSTEM_MESSAGE);
    EXPECT_EQ(waited, receive);

    EXPECT_EQ(system.atWaits, (std::vector<std::string>{"banner\n", "banner\nscreen\n"}));
    platform::closeAllFiles();
}

}  // namespace
