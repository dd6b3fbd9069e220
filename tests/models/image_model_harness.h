#pragma once
// Test support for the image models: a driver that codes bytes into the
// shared coding state bit by bit and calls one model after every bit, and a
// scratch directory for running the built program on image files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "coder/coding_state.h"
#include "components/neural_mixer.h"
#include "support/archive_bytes.h"
#include "support/files.h"
#include "support/recording_report.h"
#include "support/temp_directory.h"

namespace tolvu::image_test {

// What one call of a model's predict returned and how many inputs it added.
struct Call {
  int32_t pos = 0;
  int bit_index = 0;
  int result = 0;
  int inputs = 0;
};

// Codes bytes the way the bit predictor updates the coding state, calling the
// model once after every bit (the first call comes after the first bit, with
// bit_index 1). Each driver starts a fresh stream and a fresh model.
template <typename Model>
class ModelDriver {
 public:
  explicit ModelDriver(int32_t ring_size = 1 << 16, int level = 1) {
    context_.settings.level = level;
    context_.coding.resize_history(ring_size);
    context_.report = &report_;
    mixer_ = std::make_unique<NeuralMixer>(512, 1, 1, 0);
    model_ = std::make_unique<Model>(context_);
  }
  ModelDriver(const ModelDriver&) = delete;
  ModelDriver& operator=(const ModelDriver&) = delete;

  void code(int c) {
    for (int j = 7; j >= 0; --j) code_bit((c >> j) & 1);
  }
  void code(const std::string& bytes) {
    for (unsigned char c : bytes) code(c);
  }

  Model& model() { return *model_; }
  int32_t pos() const { return context_.coding.history_position; }
  const CodingState& coding() const { return context_.coding; }
  // What the model has reported since the last call.
  std::string take_notes() { return std::exchange(report_.notes, std::string()); }

  // The calls made while the byte at pos was being coded: at bit 0 (after
  // the byte before it) and after each of its first seven bits.
  std::vector<Call> calls_at(int32_t pos) const {
    std::vector<Call> found;
    for (const Call& call : calls_) {
      if (call.pos == pos) found.push_back(call);
    }
    return found;
  }
  // The call made after the last bit coded.
  const Call& last_call() const { return calls_.back(); }
  // Inputs added while the byte at pos was coded, if every call for it added
  // the same number; -1 otherwise.
  int inputs_at(int32_t pos) const {
    const auto found = calls_at(pos);
    if (found.empty()) return -1;
    for (const Call& call : found) {
      if (call.inputs != found.front().inputs) return -1;
    }
    return found.front().inputs;
  }
  // The value returned for the byte at pos, if all its calls agree; -1 otherwise.
  int result_at(int32_t pos) const {
    const auto found = calls_at(pos);
    if (found.empty()) return -1;
    for (const Call& call : found) {
      if (call.result != found.front().result) return -1;
    }
    return found.front().result;
  }

 private:
  void code_bit(int y) {
    CodingState& s = context_.coding;
    s.record_bit(y);

    NeuralMixer& mixer = *mixer_;
    mixer.learn(y);
    Call call;
    call.pos = s.history_position;
    call.bit_index = s.bit_index;
    call.result = model_->predict(mixer);
    call.inputs = mixer.input_count();
    calls_.push_back(call);
    mixer.select_weight_set(0, 1);
    mixer.predict(y);
  }

  test_support::RecordingReport report_;
  StreamContext context_;
  std::unique_ptr<NeuralMixer> mixer_;
  std::unique_ptr<Model> model_;
  std::vector<Call> calls_;
};

// Little-endian numbers as header bytes.
inline std::string le16(uint32_t v) { return {static_cast<char>(v & 255), static_cast<char>((v >> 8) & 255)}; }
inline std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// "-L", the option for a level.
inline std::string level_option(int level) {
  std::string option(1, '-');
  option += std::to_string(level);
  return option;
}

using test_support::read_file;

inline std::string fixture(const std::string& name) {
  return read_file(std::filesystem::path(TOLVU_SOURCE_DIR) / "tests" / "fixtures" / "images" / name);
}

inline std::filesystem::path conformance(const std::string& kind, const std::string& name) {
  return std::filesystem::path(TOLVU_SHARED_DIR) / "conformance" / kind / name;
}

// A temporary directory with a private copy of the program and no
// dictionary directory beside it; removed at destruction.
class Scratch : public tolvu::test_support::TempDirectory {
 public:
  Scratch() : TempDirectory("tolvu-image") { std::filesystem::copy_file(TOLVU_BINARY, dir() / "tolvu"); }

  // Runs the program in subdirectory `where` (created if needed) with the
  // given arguments; returns its standard output, or "exit N" on failure.
  std::string tolvu(const std::string& arguments, const std::string& where = ".") const {
    const auto run_dir = dir() / where;
    std::filesystem::create_directories(run_dir);
    const auto out = dir() / ".out";
    const std::string program = std::filesystem::relative(dir() / "tolvu", run_dir).string();
    const std::string command = "cd '" + run_dir.string() + "' && ./" + program + " " + arguments + " >'" +
                                out.string() + "' 2>&1 </dev/null";
    const int status = std::system(command.c_str());
    std::string text = read_file(out);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "exit " + std::to_string(status);
    return text;
  }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir() / name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const { return read_file(dir() / name); }
};

// Archives the files (name, bytes) at the level, extracts them into a fresh
// directory and checks that every file comes back unchanged. Returns the
// output of both runs for the caller to inspect.
inline std::string round_trip(int level, const std::vector<std::pair<std::string, std::string>>& files) {
  Scratch scratch;
  std::string names;
  for (const auto& [name, bytes] : files) {
    scratch.write(name, bytes);
    names += " " + name;
  }
  std::string output = scratch.tolvu(level_option(level) + " archive.tlv" + names);
  output += scratch.tolvu("../archive.tlv", "out");
  for (const auto& [name, bytes] : files) {
    EXPECT_EQ(scratch.read("out/" + name), bytes) << name << " at level " << level;
  }
  return output;
}

// The archive that the program makes of one conformance input at a level,
// beside a copy of the program without dictionaries and with the bare name.
inline std::string conformance_archive(int level, const std::string& name) {
  Scratch scratch;
  scratch.write(name, read_file(conformance("inputs", name)));
  scratch.tolvu(level_option(level) + " out.tlv " + name);
  const std::string archive = scratch.read("out.tlv");
  EXPECT_TRUE(test_support::has_trailer(archive));
  return test_support::without_trailer(archive);
}

inline std::string expected_archive(int level, const std::string& name) {
  return read_file(conformance("expected", std::to_string(level) + "-" + name + ".tlv"));
}

}  // namespace tolvu::image_test
