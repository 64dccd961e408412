#include "held_document.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "vesk/log.h"

namespace vesk_room {
namespace {

// The held document is small enough to read whole; the cap keeps a wrong path from filling memory.
constexpr std::uintmax_t kMaxDocumentBytes = std::uintmax_t{512} << 20;

vesk::Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return vesk::fail("cannot open the file");
  in.seekg(0, std::ios::end);
  auto size = static_cast<std::uintmax_t>(in.tellg());
  if (size > kMaxDocumentBytes) return vesk::fail("the file has " + std::to_string(size) + " bytes; the limit is 512 MiB");
  in.seekg(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    return vesk::fail("cannot read the file");
  }
  return bytes;
}

}  // namespace

vesk::Result<std::unique_ptr<HeldDocument>> HeldDocument::open(vesk_ui::Route route, const std::string& path,
                                                               std::optional<std::string> out) {
  auto bytes = VESK_TRY_CONTEXT(read_file(path), "read the document " + path);
  auto document = VESK_TRY_CONTEXT(automerge::Document::load(bytes), "load the document " + path);
  return std::unique_ptr<HeldDocument>(new HeldDocument(std::move(route), std::move(document), std::move(out)));
}

vesk::Result<std::vector<std::uint8_t>> HeldDocument::full_state() { return document_.save(); }

vesk::Result<void> HeldDocument::merge(const vesk_ui::message::DocumentState& state) {
  auto before = document_.heads();
  if (state.incremental) {
    VESK_TRY_CONTEXT(document_.load_incremental(state.bytes), "apply incremental changes");
  } else {
    auto other = VESK_TRY_CONTEXT(automerge::Document::load(state.bytes), "load a full document state");
    VESK_TRY_CONTEXT(document_.merge(other), "merge a full document state");
  }
  if (document_.heads() == before) return {};
  vesk::log::event(spdlog::level::info, "vesk_room", "merged into the held document",
                   {vesk::log::field("changes", static_cast<std::uint64_t>(document_.change_count()))});
  return write_out();
}

vesk::Result<void> HeldDocument::write_out() const {
  if (!out_) return {};
  // Written beside the target and renamed over it, so a reader never sees half a document.
  const std::string partial = *out_ + ".partial";
  auto bytes = document_.save();
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) return vesk::fail("write " + partial);
  }
  if (std::rename(partial.c_str(), out_->c_str()) != 0) return vesk::fail("replace " + *out_);
  return {};
}

}  // namespace vesk_room
