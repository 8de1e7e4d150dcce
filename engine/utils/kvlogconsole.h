#pragma once
// For programs whose log nobody keeps, such as the fuzz targets, which log a line for most inputs
// they refuse: from this call on, lines go to standard output alone and no log file is opened
// (one already open is closed). Without it, a data folder in which the file cannot be made is
// looked for again at every line.
namespace Kelvane {

void LogToConsoleOnly();

} // namespace Kelvane
