// The request flow over a scripted driver: which records go out, in which order, and what the
// caller gets back.
#include "i2c/request_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Found by argument-dependent lookup: beside the record's own (global) namespace.
static bool operator==(const I2cRequestRecord& a, const I2cRequestRecord& b) {
    return a.reserved == b.reserved && a.command == b.command && a.port == b.port &&
           a.flags == b.flags && a.data == b.data;
}
static void PrintTo(const I2cRequestRecord& r, std::ostream* os) {
    *os << std::hex << "{reserved " << r.reserved << ", command " << r.command << ", port "
        << r.port << ", flags " << r.flags << ", data " << r.data << "}";
}

namespace {

constexpr uint32_t kClient = 0x1111;
constexpr uint32_t kDevice = 0xDABBADDD;

// The driver: a status per call (0 past the script), optionally a data word or a command word
// written into the record, and a copy of every record as it arrived.
struct ScriptedDriver {
    std::vector<uint32_t> statuses;
    std::vector<std::pair<size_t, uint32_t>> dataWrites;     // call index, data word
    std::vector<std::pair<size_t, uint32_t>> commandWrites;  // call index, command word
    std::vector<I2cRequestRecord> sent;
    std::vector<std::string> texts;
    bool namedOtherObjects = false;
};
ScriptedDriver* g_driver;

uint32_t Send(uint32_t client, uint32_t deviceObject, I2cRequestRecord* record) {
    ScriptedDriver& d = *g_driver;
    if (client != kClient || deviceObject != kDevice) d.namedOtherObjects = true;
    const size_t call = d.sent.size();
    d.sent.push_back(*record);
    for (const auto& write : d.dataWrites)
        if (write.first == call) record->data = write.second;
    for (const auto& write : d.commandWrites)
        if (write.first == call) record->command = write.second;
    return call < d.statuses.size() ? d.statuses[call] : 0;
}
void Output(const char* text) { g_driver->texts.push_back(text); }

I2cRequestRecord Record(uint32_t command, uint32_t port, uint32_t flags, uint32_t data) {
    return {0, command, port, flags, data};
}

const I2cRequestRecord kAcquire = Record(1, 2, 0, 0);

class RequestFlowTest : public ::testing::Test {
  protected:
    void SetUp() override { g_driver = &driver; }
    void TearDown() override {
        EXPECT_FALSE(driver.namedOtherObjects);
        g_driver = nullptr;
    }
    int32_t Transfer(uint16_t command, uint32_t* data, uint16_t flags) {
        return I2cTransfer(bus, kDriver, command, data, flags);
    }

    const I2cDriver kDriver = {Send, Output, kClient, kDevice};
    ScriptedDriver driver;
    I2cBus bus = {};
};

TEST_F(RequestFlowTest, FirstCallAcquiresThenChainsTransfersUnderOneAcquisition) {
    uint32_t value = 0x1234;
    EXPECT_EQ(0, Transfer(0x03, &value, 0));
    EXPECT_TRUE(bus.acquired);
    EXPECT_EQ(0, Transfer(0x10, nullptr, 0x80));
    EXPECT_TRUE(bus.acquired);
    const std::vector<I2cRequestRecord> expected = {
        kAcquire, Record(0x03, 2, 0, 0x34),  // only the low byte is sent
        Record(0x10, 1, 0x80, 0x34),         // no data sent: the previous data word stays
    };
    EXPECT_EQ(expected, driver.sent);
    EXPECT_TRUE(driver.texts.empty());
}

TEST_F(RequestFlowTest, ReleaseFlagReleasesWithTheTransfersPortAndTheNextCallAcquiresAgain) {
    ASSERT_EQ(0, Transfer(0x20, nullptr, 0x82));
    EXPECT_FALSE(bus.acquired);
    ASSERT_EQ(0, Transfer(0x20, nullptr, 0x02));
    const std::vector<I2cRequestRecord> expected = {
        kAcquire, Record(0x20, 1, 0x82, 0), Record(2, 1, 0, 0),
        kAcquire, Record(0x20, 2, 0x02, 0), Record(2, 2, 0, 0),
    };
    EXPECT_EQ(expected, driver.sent);
}

TEST_F(RequestFlowTest, FailedTransferIsReleasedAndReported) {
    driver.statuses = {0, 0x1F};
    EXPECT_EQ(0x1F, Transfer(0x20, nullptr, 0));
    EXPECT_FALSE(bus.acquired);
    ASSERT_EQ(3u, driver.sent.size());
    EXPECT_EQ(Record(2, 2, 0, 0), driver.sent[2]);
    EXPECT_TRUE(driver.texts.empty());  // the transfer's failure itself writes nothing
}

TEST_F(RequestFlowTest, FailedAcquireSendsNothingElseAndTheNextCallTriesAgain) {
    driver.statuses = {5};
    uint32_t value = 0xAABBCCDD;
    EXPECT_EQ(kI2cNotAcquired, Transfer(0x07, &value, 0x80));
    EXPECT_EQ(0xAABBCCDDu, value);
    EXPECT_FALSE(bus.acquired);
    EXPECT_EQ(std::vector<I2cRequestRecord>{kAcquire}, driver.sent);
    EXPECT_EQ(std::vector<std::string>{"Kavrel: Unable to acquire i2c handle. ERROR!!!\n"},
              driver.texts);

    EXPECT_EQ(0, Transfer(0x20, nullptr, 0));
    ASSERT_EQ(3u, driver.sent.size());
    EXPECT_EQ(kAcquire, driver.sent[1]);
}

TEST_F(RequestFlowTest, FailedReleaseReturns253AndKeepsTheBus) {
    // Acquire, transfer (fine), release (refused); then the next transfer goes out at once.
    driver.statuses = {0, 0, 9};
    EXPECT_EQ(kI2cNotReleased, Transfer(0x20, nullptr, 0x02));
    EXPECT_TRUE(bus.acquired);
    EXPECT_EQ(std::vector<std::string>{"Kavrel: Unable to release i2c handle. ERROR!!!\n"},
              driver.texts);
    // A failed transfer whose release fails reports 253 too, not the transfer's status.
    driver.statuses = {0, 0, 9, 0x44, 9};
    EXPECT_EQ(kI2cNotReleased, Transfer(0x20, nullptr, 0));
    ASSERT_EQ(5u, driver.sent.size());
    EXPECT_EQ(Record(0x20, 2, 0, 0), driver.sent[3]);  // no new acquire before it
    EXPECT_EQ(Record(2, 2, 0, 0), driver.sent[4]);
}

TEST_F(RequestFlowTest, DataWordSentAndReturnedByTheCommandBits) {
    struct Case {
        const char* reason;
        uint16_t command;
        uint32_t sentData;     // the record's data word at the transfer
        uint32_t callerAfter;  // the caller's value after the call
    };
    // The driver answers every transfer with 0xC0FFEE00 in the data word; the record held 0x55
    // from the previous request.
    const Case cases[] = {
        {"0x01 sends the low byte", 0x01, 0x34, 0x1234},
        {"0x02 sends the low byte", 0x02, 0x34, 0x1234},
        {"0x04 sends the old word and returns the driver's whole word", 0x04, 0x55, 0xC0FFEE00},
        {"0x07 sends and returns", 0x07, 0x34, 0xC0FFEE00},
        {"0x0C returns without sending", 0x0C, 0x55, 0xC0FFEE00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        driver = {};
        driver.dataWrites = {{1, 0xC0FFEE00}};
        bus = {};
        bus.request.data = 0x55;
        uint32_t value = 0x1234;
        EXPECT_EQ(0, Transfer(c.command, &value, 0));
        ASSERT_EQ(2u, driver.sent.size());
        EXPECT_EQ(c.sentData, driver.sent[1].data);
        EXPECT_EQ(c.callerAfter, value);
    }
}

TEST_F(RequestFlowTest, ReturnedDataIsStoredEvenWhenTheTransferFails) {
    driver.statuses = {0, 3};
    driver.dataWrites = {{1, 0x77}};
    uint32_t value = 0;
    EXPECT_EQ(3, Transfer(0x04, &value, 0));
    EXPECT_EQ(0x77u, value);
}

TEST_F(RequestFlowTest, CommandsWithoutDataBitsNeverTouchTheDataPointer) {
    // A null pointer: any read or write through it would fault.
    EXPECT_EQ(0, Transfer(0x08, nullptr, 0));
    EXPECT_EQ(0, Transfer(0xFFF8, nullptr, 0x02));
}

TEST_F(RequestFlowTest, TheCallersCommandNotTheRecordsDecidesWhetherDataIsReturned) {
    struct Case {
        const char* reason;
        uint16_t command;
        uint32_t commandLeft;  // what the driver leaves in the record's command word
        uint32_t callerAfter;
    };
    const Case cases[] = {
        {"the driver sets 0x04: the caller asked for nothing back", 0x20, 0x24, 0x1234},
        {"the driver sets 0x04 on a send: only the byte goes out", 0x01, 0x05, 0x1234},
        {"the driver clears 0x04: the caller still gets the word", 0x04, 0x00, 0xC0FFEE00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        driver = {};
        driver.dataWrites = {{1, 0xC0FFEE00}};
        driver.commandWrites = {{1, c.commandLeft}};
        bus = {};
        uint32_t value = 0x1234;
        EXPECT_EQ(0, Transfer(c.command, &value, 0));
        EXPECT_EQ(c.callerAfter, value);
    }
}

TEST_F(RequestFlowTest, CallersAcquireAndReleaseCommandsAreOrdinaryTransfers) {
    uint32_t value = 0x101;
    EXPECT_EQ(0, Transfer(1, &value, 0));
    EXPECT_TRUE(bus.acquired);
    EXPECT_EQ(0, Transfer(2, &value, 0));
    EXPECT_TRUE(bus.acquired);
    const std::vector<I2cRequestRecord> expected = {kAcquire, Record(1, 2, 0, 1),
                                                    Record(2, 2, 0, 1)};
    EXPECT_EQ(expected, driver.sent);
}

TEST_F(RequestFlowTest, AcquireAlwaysUsesPort2AndKeepsTheReservedAndDataWords) {
    bus.request = {0xEEEE, 0x99, 1, 0x80, 0x4321};
    EXPECT_EQ(0, Transfer(0x20, nullptr, 0x80));
    ASSERT_EQ(2u, driver.sent.size());
    EXPECT_EQ((I2cRequestRecord{0xEEEE, 1, 2, 0, 0x4321}), driver.sent[0]);
    EXPECT_EQ((I2cRequestRecord{0xEEEE, 0x20, 1, 0x80, 0x4321}), driver.sent[1]);
}

TEST_F(RequestFlowTest, WhatTheDriverLeavesInTheRecordDecidesTheRelease) {
    // A driver that sets the release flag in the record during the transfer: the record's word
    // counts, not the caller's.
    struct FlagWriter {
        static uint32_t Send(uint32_t client, uint32_t device, I2cRequestRecord* record) {
            const uint32_t status = ::Send(client, device, record);
            if (record->command == 0x20) record->flags |= kI2cFlagRelease;
            return status;
        }
    };
    const I2cDriver writer = {FlagWriter::Send, Output, kClient, kDevice};
    EXPECT_EQ(0, I2cTransfer(bus, writer, 0x20, nullptr, 0));
    EXPECT_FALSE(bus.acquired);
    ASSERT_EQ(3u, driver.sent.size());
    EXPECT_EQ(2u, driver.sent[2].command);
}

}  // namespace
