// Test entry point: starts the library once for the whole test program, as the tool does.
#include <gtest/gtest.h>

#include <imaging/Imaging.h>

namespace {

class ImagingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { imaging::InitImaging(); }
  void TearDown() override { imaging::FreeImaging(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new ImagingEnvironment);
  return RUN_ALL_TESTS();
}
