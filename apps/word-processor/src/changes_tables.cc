// Tables: sets of "cell" blocks sharing a `table` id and placed by their `row` and `col`.
#include <algorithm>
#include <map>

#include "changes.h"

namespace word_processor::changes {
namespace {

struct Cell {
  std::string id;
  std::int64_t row = 0;
  std::int64_t col = 0;
};

// The table's cells in body order, and the block just before the first of them.
struct TableCells {
  std::vector<Cell> cells;
  std::optional<std::string> before;  // none: the table opens the body
  std::int64_t rows = 0;
  std::int64_t columns = 0;

  // The cell at (row, col); validation made sure there is exactly one.
  const Cell* at(std::int64_t row, std::int64_t col) const {
    auto it = std::find_if(cells.begin(), cells.end(), [&](const Cell& c) { return c.row == row && c.col == col; });
    return it == cells.end() ? nullptr : &*it;
  }
};

TableCells read_table(const validation::RegionFacts& body, std::string_view table) {
  TableCells result;
  const validation::BlockFacts* previous = nullptr;
  for (const validation::BlockFacts& block : body.blocks()) {
    const std::string* id = block.kind == "cell" ? block.str_attr("table") : nullptr;
    if (id && *id == table) {
      if (result.cells.empty() && previous) result.before = previous->id;
      const Cell cell{block.id, block.int_attr("row").value_or(0), block.int_attr("col").value_or(0)};
      result.rows = std::max(result.rows, cell.row + 1);
      result.columns = std::max(result.columns, cell.col + 1);
      result.cells.push_back(cell);
    }
    previous = &block;
  }
  return result;
}

// Inserts one empty cell of the table at (row, col) right after `after`; returns its id.
Result<std::string> insert_cell(vorel::DocMut& mut, const std::optional<std::string>& after, const std::string& table,
                                std::int64_t row, std::int64_t col) {
  auto cell = VESK_TRY_CONTEXT(mut.insert_block(after, "cell"), "insert a table cell");
  VESK_TRY(write_attrs(mut, Region::Body, cell, {{"table", table}, {"row", row}, {"col", col}}));
  return cell;
}

Result<void> tombstone_all(vorel::DocMut& mut, const TableCells& table) {
  for (const Cell& cell : table.cells) VESK_TRY(mut.tombstone_block_in(vorel::Region::Body, cell.id));
  return {};
}

Result<void> insert_row(vorel::DocMut& mut, const std::string& id, const TableCells& table, std::int64_t at) {
  for (const Cell& cell : table.cells) {
    if (cell.row >= at) VESK_TRY(write_attr(mut, Region::Body, cell.id, "row", cell.row + 1));
  }
  std::optional<std::string> previous = table.before;
  if (at > 0) {
    const Cell* last_above = table.at(at - 1, table.columns - 1);
    if (!last_above) return vesk::fail("the table has a hole where the new row goes");
    previous = last_above->id;
  }
  for (std::int64_t col = 0; col < table.columns; ++col) {
    auto cell = VESK_TRY(insert_cell(mut, previous, id, at, col));
    previous = std::move(cell);
  }
  return {};
}

Result<void> insert_column(vorel::DocMut& mut, const std::string& id, const TableCells& table, std::int64_t at) {
  for (const Cell& cell : table.cells) {
    if (cell.col >= at) VESK_TRY(write_attr(mut, Region::Body, cell.id, "col", cell.col + 1));
  }
  for (std::int64_t row = 0; row < table.rows; ++row) {
    std::optional<std::string> previous = table.before;
    if (at > 0 || row > 0) {
      // Left of the new cell, or for a new first column the last cell of the row above.
      const Cell* anchor = at > 0 ? table.at(row, at - 1) : table.at(row - 1, table.columns - 1);
      if (!anchor) return vesk::fail("the table has a hole where the new column goes");
      previous = anchor->id;
    }
    VESK_TRY(insert_cell(mut, previous, id, row, at));
  }
  return {};
}

// Removes one row (`by_row`) or one column of the table and closes the gap; a table left with no
// row or no column is removed whole.
Result<void> delete_line(vorel::DocMut& mut, const TableCells& table, std::int64_t index, bool by_row) {
  if ((by_row ? table.rows : table.columns) == 1) return tombstone_all(mut, table);
  for (const Cell& cell : table.cells) {
    if ((by_row ? cell.row : cell.col) == index) VESK_TRY(mut.tombstone_block_in(vorel::Region::Body, cell.id));
  }
  for (const Cell& cell : table.cells) {
    const std::int64_t place = by_row ? cell.row : cell.col;
    if (place > index) VESK_TRY(write_attr(mut, Region::Body, cell.id, by_row ? "row" : "col", place - 1));
  }
  return {};
}

}  // namespace

Result<void> Changes::operator()(const wp::InsertTable& a) {
  const std::string table = mut.ids().mint();
  std::optional<std::string> previous = a.after;
  for (std::uint64_t row = 0; row < a.rows; ++row) {
    for (std::uint64_t col = 0; col < a.cols; ++col) {
      auto cell =
          VESK_TRY(insert_cell(mut, previous, table, static_cast<std::int64_t>(row), static_cast<std::int64_t>(col)));
      previous = std::move(cell);
    }
  }
  return {};
}

Result<void> Changes::operator()(const wp::EditTable& a) {
  const TableCells table = read_table(facts.body, a.table);
  return std::visit(
      [&](const auto& edit) -> Result<void> {
        using E = std::decay_t<decltype(edit)>;
        if constexpr (std::is_same_v<E, table_edit::InsertRow>) {
          return insert_row(mut, a.table, table, static_cast<std::int64_t>(edit.at));
        } else if constexpr (std::is_same_v<E, table_edit::InsertColumn>) {
          return insert_column(mut, a.table, table, static_cast<std::int64_t>(edit.at));
        } else if constexpr (std::is_same_v<E, table_edit::DeleteRow>) {
          return delete_line(mut, table, static_cast<std::int64_t>(edit.row), true);
        } else if constexpr (std::is_same_v<E, table_edit::DeleteColumn>) {
          return delete_line(mut, table, static_cast<std::int64_t>(edit.column), false);
        } else {
          return tombstone_all(mut, table);
        }
      },
      a.edit);
}

}  // namespace word_processor::changes
