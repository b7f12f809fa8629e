#pragma once
// The running program's own version as four dot-separated numbers, for the About page and the report.

class QString;

// "%d.%d.%d.%d" from the application version; "not present" when the program has none, "query failed"
// when it is not four numbers.
QString FileVersionText();
