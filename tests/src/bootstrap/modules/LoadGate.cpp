// Linked into a test copy of "GameCode.UI": loading it blocks in the test's gate, so a test can
// hold one module load open while it steps frames.
extern "C" void VeltoTestLoadGateWait();

namespace {

const bool kWaitedAtLoad = (VeltoTestLoadGateWait(), true);

}  // namespace
