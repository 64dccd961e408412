// Building the photos catalogue of a library of 10,000 photographs: what the agent spends on the
// photo editor's part of every catalogue it builds, and how much the tree it keeps holds.
//
//   photos_catalogue [--benchmark_filter=...]
//
// The library is made up to look lived in: folders, people, tags, capture times over five years,
// shared locations at a few hundred places, a shared analysis on every fifth photograph (with a
// recognised text of 2,000 characters) and 30 albums of 300 photographs. `BuildFromLibrary`
// measures the tree alone, from a library already read; `BuildFromDocument` adds reading the
// library, the open photograph and the edits from the shared document and asking the provider
// configuration about local image analysis, as the agent does. The counters give the size of the
// tree (resources, published actions, bytes of text it holds) and the process's peak resident
// memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>
#include <vector>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "photos/catalogue.h"
#include "photos/library_document.h"
#include "vesk_actions/door.h"

namespace {

constexpr std::size_t kPhotographs = 10'000;

std::string two_digits(std::size_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

photos::LibraryPhoto photograph(std::size_t i) {
  photos::LibraryPhoto photo;
  const std::string name = "IMG_" + std::to_string(10000 + i) + ".jpg";
  photo.id = "photos.photo:path:Pictures/" + name;
  photo.image = {"Pictures/" + name, name, 4032, 3024, std::nullopt};
  photo.favorite = i % 13 == 0;
  photo.folder = "Folder " + std::to_string(i % 40);
  photo.people = {"Person " + std::to_string(i % 60), "Person " + std::to_string((i * 7) % 60)};
  photo.tags = {"tag " + std::to_string(i % 100), "tag " + std::to_string((i / 3) % 100)};
  photo.captured_at = std::to_string(2020 + i % 5) + "-" + two_digits(i % 12 + 1) + "-" + two_digits(i % 28 + 1) +
                      "T10:00:00Z";
  if (i % 2 == 0) {
    photo.location = photos::PhotoLocation{40 + static_cast<double>(i % 200) / 100, 2 + static_cast<double>(i % 7) / 10,
                                           "Place " + std::to_string(i % 200), {"exif", "shared"}};
  }
  if (i % 5 == 0) {
    photos::ImageAnalysis analysis;
    analysis.ocr_text = std::string(2000, 'w');
    analysis.description = "A photograph of something worth keeping, number " + std::to_string(i);
    analysis.objects = {"object " + std::to_string(i % 50)};
    analysis.pets = {"pet " + std::to_string(i % 10)};
    photo.analysis = analysis;
  }
  return photo;
}

const photos::PhotoLibrary& library() {
  static const photos::PhotoLibrary built = [] {
    photos::PhotoLibrary made;
    for (std::size_t i = 0; i < kPhotographs; ++i) made.photos.push_back(photograph(i));
    for (std::size_t a = 0; a < 30; ++a) {
      photos::Album album{"photos.album:a" + std::to_string(a), "Album " + std::to_string(a), {}};
      for (std::size_t i = 0; i < 300; ++i) album.photo_ids.push_back(made.photos[(a * 300 + i) % kPhotographs].id);
      made.albums.push_back(std::move(album));
    }
    return made;
  }();
  return built;
}

const automerge::Document& document() {
  static const automerge::Document built = [] {
    automerge::Document made;
    auto transaction = made.transaction();
    photos::save_library(made, transaction, library());
    photos::write_open_image(transaction, library().photos.front().image);
    transaction.commit();
    return made;
  }();
  return built;
}

struct TreeSize {
  std::size_t resources = 0;
  std::size_t actions = 0;
  std::size_t text_bytes = 0;
};

void measure(const vesk_actions::Resource& resource, TreeSize& size) {
  ++size.resources;
  size.actions += resource.actions.size();
  size.text_bytes += resource.id.size() + resource.kind.size() + resource.label.size();
  for (const auto& child : resource.children) measure(child, size);
}

void report(benchmark::State& state, const std::vector<vesk_actions::Resource>& resources) {
  TreeSize size;
  for (const auto& resource : resources) measure(resource, size);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["resources"] = static_cast<double>(size.resources);
  state.counters["actions"] = static_cast<double>(size.actions);
  state.counters["text_bytes"] = static_cast<double>(size.text_bytes);
  state.counters["peak_rss_kib"] = static_cast<double>(usage.ru_maxrss);
}

void BuildFromLibrary(benchmark::State& state) {
  const photos::CatalogueSource source{library(), library().photos.front().image, photos::Edits{},
                                       photos::LocalAnalysisUnavailable{photos::kLocalVisionUnavailableMessage}};
  std::vector<vesk_actions::Resource> resources;
  for (auto _ : state) {
    resources = photos::catalogue_of(source);
    benchmark::DoNotOptimize(resources);
  }
  report(state, resources);
}
BENCHMARK(BuildFromLibrary)->Unit(benchmark::kMillisecond);

void BuildFromDocument(benchmark::State& state) {
  const automerge::Document& shared = document();
  std::vector<vesk_actions::Resource> resources;
  for (auto _ : state) {
    resources = photos::catalogue(shared);
    benchmark::DoNotOptimize(resources);
  }
  report(state, resources);
}
BENCHMARK(BuildFromDocument)->Unit(benchmark::kMillisecond);

// What a planner reads of it: the surveyed entries.
void Survey(benchmark::State& state) {
  const auto resources = photos::catalogue(document());
  std::size_t entries = 0;
  for (auto _ : state) {
    auto surveyed = vesk_actions::door::survey(resources);
    entries = surveyed.size();
    benchmark::DoNotOptimize(surveyed);
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(Survey)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
