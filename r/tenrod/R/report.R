# The cohort report: the programme indicators of the 12 months that end on `asOf`, as
# the application computes them (the same definitions as its Reports page and its DHIS2
# export), printed in the chosen language with the name of the definition behind each
# figure. Only records dated on or before `asOf` count.
#
#   <TENROD_EXECUTABLE> --indicators <database file> --from <date> --to <date> --format json
#
# prints {"from", "to", "definitions": [{"id", "group", "denominator", "title": {"en", "fr"},
# "description": {"en", "fr"}}], "values": [{"indicator", "sex", "ageband", "value"}]}.

.sexes <- c("male", "female", "unknown")
.sections <- c(enrolment = "enrolment", art = "art", lab = "lab", tb = "tb", pmtct = "pmtct",
               retention = "retention", quality = "quality")

#' Checks that the report can run: a database read through connect().
init.report <- function() {
  if (is.null(.state$database) || is.null(.state$tenrod))
    stop(.tr("notConnected"), call. = FALSE)
  invisible(TRUE)
}

# The day `asOf` shows a year earlier (28 February for a 29 February).
.yearBefore <- function(asOf) {
  lt <- as.POSIXlt(asOf, tz = "UTC")
  day <- as.Date(sprintf("%04d-%02d-%02d", lt$year + 1899, lt$mon + 1, lt$mday), format = "%Y-%m-%d")
  if (is.na(day))
    day <- as.Date(sprintf("%04d-%02d-28", lt$year + 1899, lt$mon + 1), format = "%Y-%m-%d")
  day
}

#' The programme indicators of the period [from, to] of the connected database, as
#' computed by the application: a list with `from`, `to`, `definitions` (a data frame:
#' id, group, denominator, title and description in English and French) and `values`
#' (a data frame: indicator, sex, ageband, value; "all" for the totals).
indicators <- function(from, to) {
  init.report()
  from <- as.Date(from)
  to <- as.Date(to)
  out <- suppressWarnings(system2(.state$tenrod,
                                  c("--indicators", shQuote(.state$database),
                                    "--from", format(from), "--to", format(to),
                                    "--format", "json"),
                                  stdout = TRUE, stderr = FALSE))
  status <- attr(out, "status")
  if (!is.null(status) && status != 0)
    stop(.tr("indicatorsFailed", .state$database, status), call. = FALSE)
  parsed <- jsonlite::fromJSON(paste(out, collapse = "\n"), simplifyVector = TRUE)
  d <- parsed$definitions
  definitions <- data.frame(
    id = d$id, group = d$group,
    denominator = ifelse(is.na(d$denominator), "", d$denominator),
    title.en = d$title$en, title.fr = d$title$fr,
    description.en = d$description$en, description.fr = d$description$fr,
    stringsAsFactors = FALSE)
  values <- parsed$values
  values$value <- as.numeric(values$value)
  list(from = as.Date(parsed$from), to = as.Date(parsed$to), definitions = definitions,
       values = values)
}

#' The value of one indicator in `counts` (from indicators() or cohortCounts()).
indicatorValue <- function(counts, id, sex = "all", ageband = "all") {
  v <- counts$values
  hit <- v$value[v$indicator == id & v$sex == sex & v$ageband == ageband]
  if (length(hit) != 1)
    stop(sprintf("no value for %s, %s, %s", id, sex, ageband), call. = FALSE)
  hit
}

#' The indicators of the 12 months that end on `asOf` (a date), with `asOf`.
cohortCounts <- function(asOf = Sys.Date()) {
  asOf <- as.Date(asOf)
  k <- indicators(.yearBefore(asOf) + 1, asOf)
  k$asOf <- asOf
  k
}

.percent <- function(k, n) {
  if (n == 0) return(.tr("none"))
  value <- sprintf("%.1f", 100 * k / n)
  # French writes a decimal comma and a no-break space before the sign.
  if (.state$language == "fr") paste0(sub(".", ",", value, fixed = TRUE), "\u00a0%") else paste0(value, "%")
}

.line <- function(label, value, indent = 2) {
  cat(strrep(" ", indent), format(label, width = 70 - indent), " ", value, "\n", sep = "")
}

.heading <- function(text) {
  cat("\n", text, "\n", strrep("-", nchar(text)), "\n", sep = "")
}

.titleOf <- function(k, id) {
  d <- k$definitions
  column <- if (.state$language == "fr") d$title.fr else d$title.en
  column[d$id == id]
}

#' Prints the cohort report on `asOf` in the chosen language; returns the counts.
report <- function(asOf = Sys.Date()) {
  k <- cohortCounts(asOf)
  title <- .tr("title")
  cat(title, "\n", strrep("=", nchar(title)), "\n", sep = "")
  cat(.tr("dateLine", format(k$asOf), basename(.state$database)), "\n", sep = "")
  cat(.tr("period", format(k$from), format(k$to)), "\n", sep = "")
  cat(.tr("asOfNote", format(k$asOf)), "\n", sep = "")

  d <- k$definitions
  number <- 0
  for (section in .sections) {
    ids <- d$id[d$group == section]
    if (length(ids) == 0) next
    number <- number + 1
    .heading(paste0(number, ". ", .tr(section)))
    for (id in ids) {
      value <- indicatorValue(k, id)
      denominator <- d$denominator[d$id == id]
      shown <- format(value, big.mark = if (.state$language == "fr") "\u00a0" else ",")
      if (nzchar(denominator))
        shown <- paste0(shown, " (", .percent(value, indicatorValue(k, denominator)), ")")
      .line(paste0(.titleOf(k, id), " [", id, "]"), shown)
    }
  }

  # Patients on ART by age band and sex.
  number <- number + 1
  .heading(paste0(number, ". ", .tr("byAgeSex", .titleOf(k, "art_curr"))))
  columns <- c(.tr("male"), .tr("female"), .tr("sexNS"), .tr("total"))
  cat("  ", format(.tr("ageGroup"), width = 16),
      paste(format(columns, width = 10, justify = "right"), collapse = ""), "\n", sep = "")
  bands <- unique(k$values$ageband[k$values$ageband != "all"])
  for (band in c(bands, "all")) {
    cells <- vapply(c(.sexes, "all"), function(s) indicatorValue(k, "art_curr", s, band), 0)
    label <- if (band == "all") .tr("total") else if (band == "unknown") .tr("ageUnknown") else band
    cat("  ", format(label, width = 16), paste(format(cells, width = 10), collapse = ""), "\n",
        sep = "")
  }
  cat("\n", .tr("definitionsNote"), "\n", sep = "")
  invisible(k)
}
