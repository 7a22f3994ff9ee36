#pragma once

// A message log cell that reacts to its row being expanded and collapsed.
class SelectableMessageCell {
public:
    virtual ~SelectableMessageCell() = default;
    virtual void setSelectedCell(bool selected) = 0;
};
