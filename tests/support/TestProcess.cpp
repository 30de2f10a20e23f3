// Ends a test executable that makes the editor as soon as its tests have run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// The web engine JUCE loads into this process keeps a thread of its own that
// can crash while the process runs its exit handlers. Once the tests have
// ended the result is final, so the process ends there.
class EndWithTheTests final : public ::testing::EmptyTestEventListener
{
    void OnTestProgramEnd (const ::testing::UnitTest& unitTest) override
    {
        std::fflush (nullptr);
        std::_Exit (unitTest.Passed() ? EXIT_SUCCESS : EXIT_FAILURE);
    }
};

[[maybe_unused]] const bool endWithTheTests = []
{
    ::testing::UnitTest::GetInstance()->listeners().Append (new EndWithTheTests());
    return true;
}();
} // namespace
