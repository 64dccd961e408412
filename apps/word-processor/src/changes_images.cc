// Image blocks: their insertion with the stored bytes, and their crop, size and placement.
#include "changes.h"

namespace word_processor::changes {

Result<void> Changes::operator()(const wp::SetImageCrop& a) {
  return write_attrs(mut, Region::Body, a.block,
                     {{"crop_left", a.left}, {"crop_top", a.top}, {"crop_right", a.right}, {"crop_bottom", a.bottom}});
}

Result<void> Changes::operator()(const wp::SetImageSize& a) {
  return write_attrs(mut, Region::Body, a.block, {{"width", a.width}, {"height", a.height}});
}

Result<void> Changes::operator()(const wp::SetImagePlacement& a) {
  return write_attrs(mut, Region::Body, a.block,
                     {{"anchor", a.anchor}, {"wrap", a.wrap}, {"offset_x", a.x}, {"offset_y", a.y}, {"page", a.page}});
}

Result<void> Changes::operator()(const wp::InsertImage& a) {
  // Bytes the store will not keep would leave an image block pointing at nothing; the insertion
  // is refused instead of claiming success with no image.
  auto blob = VESK_TRY_CONTEXT(mut.put_blob(a.bytes), "store the image bytes");

  auto tail = VESK_TRY(cut_tail(mut, Region::Body, a.block, a.at));
  auto image = VESK_TRY_CONTEXT(mut.insert_block(a.block, "image"), "insert the image block");
  VESK_TRY(write_attr(mut, Region::Body, image, "blob", blob));
  if (a.width) VESK_TRY(write_attr(mut, Region::Body, image, "width", *a.width));
  if (a.height) VESK_TRY(write_attr(mut, Region::Body, image, "height", *a.height));
  // The paragraph follows even when nothing was cut, so there is always a place to type after it.
  auto paragraph = VESK_TRY_CONTEXT(mut.insert_block(image, "paragraph"), "insert the paragraph after the image");
  if (!tail.empty()) VESK_TRY(mut.splice_text(paragraph, 0, 0, tail));
  return {};
}

}  // namespace word_processor::changes
