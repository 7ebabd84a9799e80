#include "gsm_call_fixture.h"

namespace {

class GsmCallRealDelays : public GsmCallFixture {
protected:
    vq530sim::SimulatorOptions simulatorOptions() const override {
        vq530sim::SimulatorOptions options = GsmCallFixture::simulatorOptions();
        options.connectDelayMs = 8000; // a far end that answers well within the 35 s
        return options;
    }
};

TEST_F(GsmCallRealDelays, AWholeCallAtTheWindowsOwnDelays) {
    ASSERT_EQ(c().Timer2->interval(), 35000);
    ASSERT_EQ(c().Timer3->interval(), 5000);
    runWholeCall();
}

} // namespace
