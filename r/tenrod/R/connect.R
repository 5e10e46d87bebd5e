# Reading the database. The file is encrypted and only the application holds its
# password, so the application exports the tables as CSV into a private folder that
# lives only while they are read:
#
#   <TENROD_EXECUTABLE> --export-csv <database file> <folder>
#
# writes <folder>/<table>.csv for every table (UTF-8, a header line, "," between
# values, text in double quotes, dates "yyyy-mm-dd hh:mm:ss", NA for an empty value)
# and exits with status 0.
#
# Under the console the folder lies in TENROD_WORK_FOLDER, a private folder the
# application owns and removes when R ends or is stopped: R stopped with SIGKILL in the
# middle of an export never runs its on.exit, and the tables would stay on disk. R on
# its own uses its temporary folder.

# Converts the columns read as text by the kind letter of their name: "Fdd" dates,
# "Fds" text, every other "Fd" column (keys, codes, measures, yes/no) numbers.
.typeColumns <- function(frame) {
  for (name in names(frame)) {
    values <- frame[[name]]
    if (startsWith(name, "Fdd")) {
      frame[[name]] <- as.POSIXct(values, format = "%Y-%m-%d %H:%M:%S", tz = "UTC")
    } else if (!startsWith(name, "Fds")) {
      frame[[name]] <- suppressWarnings(as.numeric(values))
    }
  }
  frame
}

.readTables <- function(folder) {
  files <- list.files(folder, pattern = "\\.csv$", full.names = TRUE)
  tables <- lapply(files, function(file) {
    frame <- read.csv(file, colClasses = "character", na.strings = "NA",
                      encoding = "UTF-8", fileEncoding = "UTF-8", check.names = FALSE)
    .typeColumns(frame)
  })
  names(tables) <- sub("\\.csv$", "", basename(files))
  tables
}

.useTables <- function(tables, source, database = NULL, tenrod = NULL) {
  .state$tables <- tables
  .state$source <- source
  .state$database <- database
  .state$tenrod <- tenrod
  patients <- if (is.null(tables$TbPatient)) 0L else nrow(tables$TbPatient)
  visits <- if (is.null(tables$TbFollowUp)) 0L else nrow(tables$TbFollowUp)
  # A file by its name; a server database by its whole address (it holds no password).
  shown <- if (grepl("^postgres(ql)?://", source)) source else basename(source)
  cat(.tr("connected", shown, patients, visits), "\n", sep = "")
  invisible(names(tables))
}

#' Reads the tables of a Tenrod database file through the application.
#' `tenrod` is the application's executable (set by the console).
connect <- function(path, tenrod = Sys.getenv("TENROD_EXECUTABLE")) {
  if (!nzchar(tenrod) || !file.exists(tenrod))
    stop(.tr("noExporter"), call. = FALSE)
  work <- Sys.getenv("TENROD_WORK_FOLDER")
  folder <- tempfile("tenrod-", tmpdir = if (nzchar(work) && dir.exists(work)) work else tempdir())
  # Readable by this user only, from its creation on (the exporter inherits the umask
  # for its files), and removed in every case where R still runs.
  old <- Sys.umask("077")
  on.exit(Sys.umask(old), add = TRUE)
  if (!dir.create(folder, mode = "0700"))
    stop(sprintf("cannot create %s", folder), call. = FALSE)
  on.exit(unlink(folder, recursive = TRUE, force = TRUE), add = TRUE)
  status <- suppressWarnings(system2(tenrod, c("--export-csv", shQuote(path), shQuote(folder)),
                                     stdout = FALSE, stderr = FALSE))
  if (!identical(as.integer(status), 0L))
    stop(.tr("exportFailed", path, status), call. = FALSE)
  .useTables(.readTables(folder), path, database = path, tenrod = tenrod)
}

#' Uses tables already exported as CSV files in `folder` (the files are kept); the
#' report needs a database connected with connect().
connectFolder <- function(folder) {
  .useTables(.readTables(folder), folder)
}

#' The tables of the connected database, as a named list of data frames.
tables <- function() {
  if (is.null(.state$tables))
    stop(.tr("notConnected"), call. = FALSE)
  .state$tables
}
