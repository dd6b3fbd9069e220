#include "archive/write/stream_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/collecting_events.h"
#include "support/recording_report.h"
#include "support/status.h"
#include "support/temp_directory.h"

namespace tolvu {
namespace {

// A file that is shorter or longer now than when the header measured it is
// coded as the header says (zeros for what is missing), and said so.
TEST(StreamWriter, AFileThatChangedSizeIsStoredAsMeasuredAndReported) {
  test_support::TempDirectory dir("tolvu-writer");
  const std::string path = (dir.dir() / "f").string();
  std::ofstream(path, std::ios::binary) << std::string(50, 'a');
  for (const int32_t measured : {100, 20, 50}) {
    SCOPED_TRACE(measured);
    test_support::RecordingReport report;
    Codec codec(0, report);
    test_support::CollectingEvents events;
    std::FILE* out = std::tmpfile();
    WrittenStream written;
    StreamFile file;
    file.size = measured;
    file.name = "f";
    file.path = path;
    ASSERT_EQ(write_stream(out, "a.tlv", codec, {file}, events, written), 0);
    EXPECT_EQ(written.changed, measured != 50);
    EXPECT_EQ(events.codes,
              measured != 50 ? std::vector<ErrorCode>{ErrorCode::input_changed_size} : std::vector<ErrorCode>{});
    if (measured != 50) {
      EXPECT_EQ(events.subjects, std::vector<std::string>{"f"});
    }
    EXPECT_EQ(written.bytes, 1 + measured);  // level 0: the type byte and the bytes
    std::fclose(out);
  }
}

}  // namespace
}  // namespace tolvu
