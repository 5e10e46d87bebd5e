# Checks of the R package tenrod without the application: installs the package into
# a private library, builds a small cohort as CSV files in the export format of
# "tenrod --export-csv", and checks connect() and the report (whose figures come from
# "tenrod --indicators") against stand-ins for the application.
# Usage: Rscript report_test.R <package source folder>

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1) stop("usage: Rscript report_test.R <package source folder>")
failures <- character(0)
check <- function(ok, what) {
  if (!isTRUE(ok)) failures <<- c(failures, what)
}
checkEqual <- function(actual, expected, what) {
  if (!isTRUE(all.equal(actual, expected, check.attributes = FALSE)))
    failures <<- c(failures, sprintf("%s: got %s, expected %s", what,
                                     paste(format(actual), collapse = " "),
                                     paste(format(expected), collapse = " ")))
}

lib <- tempfile("lib")
dir.create(lib)
install.packages(args[1], lib = lib, repos = NULL, type = "source", quiet = TRUE)
library(tenrod, lib.loc = lib)

# One CSV file as the application writes it: text in quotes, NA bare.
writeTable <- function(folder, name, header, rows) {
  con <- file(file.path(folder, paste0(name, ".csv")), open = "w", encoding = "UTF-8")
  writeLines(c(paste(header, collapse = ","), rows), con)
  close(con)
}

data <- tempfile("cohort")
dir.create(data)
writeTable(data, "TbPatient",
  c("FdxReference", "FdsId", "FdnGender", "FddBirth", "FdnAge", "FdnAgeUnit", "FddAgeDate",
    "FdnHIV", "FdnWho", "FdbDead", "FdbTransfered", "FdsComment"),
  c('1,"P001",0,1975-07-01 00:00:00,NA,3,NA,1,2,0,0,"49 the day before his birthday"',
    '2,"P002",1,2021-06-30 00:00:00,NA,3,NA,1,1,0,0,""',
    '3,"P003",1,NA,14,3,2024-01-01 00:00:00,99,0,0,0,NA',
    '4,"P004",0,NA,6,2,2025-01-15 00:00:00,0,3,1,0,NA',
    '5,"P005",99,NA,NA,3,NA,1,4,0,1,NA',
    '6,"P006",1,1970-01-01 00:00:00,NA,3,NA,1,3,0,0,"a, ""quoted"" r\u00e9sum\u00e9"',
    '7,"P007",0,2015-03-01 00:00:00,NA,3,NA,1,2,0,0,NA'))
writeTable(data, "TbFollowUp",
  c("FdxReference", "FdxReferencePatient", "FdnType", "FddVisit", "FddVisitNext", "FddExamen",
    "FdnLymphocyteCD4", "FdnHIVLoad"),
  c("10,1,0,2024-05-01 06:00:00,2024-06-01 00:00:00,2024-05-01 00:00:00,150,50000",
    "11,1,0,2025-03-01 06:00:00,2025-05-01 00:00:00,2025-03-01 00:00:00,350,400",
    "12,1,1,2024-12-01 12:00:00,NA,NA,NA,NA",
    "13,2,0,2025-06-20 06:00:00,2025-07-20 00:00:00,2025-06-20 00:00:00,1200,NA",
    "14,3,0,2024-07-01 06:00:00,2025-06-01 00:00:00,2024-07-01 00:00:00,40,999",
    "15,4,0,2025-01-15 06:00:00,2025-02-15 00:00:00,NA,NA,NA",
    "16,5,1,2025-02-01 12:00:00,NA,NA,NA,NA",
    "17,6,0,2025-06-02 06:00:00,2025-06-02 00:00:00,2025-06-02 00:00:00,600,1000",
    "18,6,0,2024-06-30 06:00:00,NA,NA,199,20",
    "19,7,0,2025-06-25 06:00:00,NA,NA,NA,NA"))
writeTable(data, "TbReference",
  c("FdxReference", "FdsGroup", "FdnValue", "FdsLookupShort", "FdsLookup", "FdsCode"),
  c('1,"KDRG",10,"FDC1","FDC1 (D4T30-3TC-NVP)","FDC1:A3:D4T30-3TC-NVP"',
    '2,"KDRG",490,"COTRI","Cotrimoxazole prophylaxis","COTRI:P1:COTRI"',
    '3,"KDRG",400,"AZTMTC","Zidovudine (Mother to child)","AZTMTC:M1:AZTMTC"',
    '4,"KDRG",90,"3TC","Lamivudine","3TC:A1:3TC"',
    '5,"KREG",1,"2HRZE4HR","2HRZE4HR","2HRZE4HR"',
    '6,"KDRG",900,"LOCAL","A drug added by a user",NA'))
writeTable(data, "TbFollowUpDrug",
  c("FdxReference", "FdxReferenceFollowUp", "FdxReferenceDrug", "FdnPrescription"),
  c("100,10,1,0", "101,11,1,1", "102,11,2,1", "103,14,4,4", "104,15,1,0", "105,17,3,0",
    "106,18,4,3", "107,16,4,1", "108,13,2,0", "109,19,6,0"))
writeTable(data, "TbFollowUpTb",
  c("FdxReference", "FdxReferencePatient", "FdxReferenceRegime", "FddTreatmentFrom",
    "FdnTbType", "FdnOutcome"),
  c("1,1,5,2024-01-10 00:00:00,1,1", "2,1,5,2025-02-01 00:00:00,2,99",
    "3,6,5,2024-07-01 00:00:00,1,5"))
writeTable(data, "TbPregnancy",
  c("FdxReference", "FdxReferencePatient", "FddIssue", "FdnBabieBorn", "FdnBabieAlive"),
  c("1,6,2015-03-01 00:00:00,1,1", "2,6,NA,NA,NA", "3,3,2025-05-01 00:00:00,2,1"))
writeTable(data, "TbBabies",
  c("FdxReference", "FdxReferencePregnancy", "FdxReferencePatient", "FdnARV"),
  c("1,1,7,2", "2,3,2,97"))

# --- Reading the export format.
connected <- capture.output(connectFolder(data))
checkEqual(connected, sprintf("Connected to %s: 7 patients, 10 visits.", basename(data)),
           "connect message")
t <- tables()
checkEqual(t$TbPatient$FdsComment[6], "a, \"quoted\" r\u00e9sum\u00e9", "quoted UTF-8 text")
checkEqual(t$TbPatient$FdsComment[2], "", "empty text stays empty")
check(is.na(t$TbPatient$FdsComment[3]), "NA is an empty value")
check(inherits(t$TbFollowUp$FddVisit, "POSIXct"), "dates are date-times")
checkEqual(format(t$TbFollowUp$FddVisit[3], "%H:%M"), "12:00", "time of day kept")
check(is.numeric(t$TbFollowUp$FdnHIVLoad), "codes and measures are numbers")

# --- The report: the indicators come from "tenrod --indicators ... --format json",
# here a stand-in that logs its arguments and prints a fixed document.
if (.Platform$OS.type == "unix") {
  json <- tempfile("indicators", fileext = ".json")
  definition <- function(id, group, denominator, en, fr)
    sprintf(paste0('{"id": "%s", "group": "%s", "denominator": %s, "title": {"en": "%s", ',
                   '"fr": "%s"}, "description": {"en": "", "fr": ""}}'),
            id, group, if (is.na(denominator)) "null" else sprintf('"%s"', denominator), en, fr)
  value <- function(id, sex, band, v)
    sprintf('{"indicator": "%s", "sex": "%s", "ageband": "%s", "value": %d}', id, sex, band, v)
  values <- c(value("art_ever", "all", "all", 600), value("art_curr", "all", "all", 450),
              value("vl_tested", "all", "all", 300), value("vl_suppressed", "all", "all", 250),
              value("enrolled_total", "all", "all", 1234))
  for (sex in c("male", "female", "unknown", "all"))
    for (band in c("<1", "50+", "unknown"))
      values <- c(values, value("art_curr", sex, band,
                                if (sex %in% c("female", "all") && band == "50+") 7L else 0L))
  for (sex in c("male", "female", "unknown"))
    values <- c(values, value("art_curr", sex, "all", if (sex == "female") 7L else 0L))
  writeLines(c('{"from": "2024-07-01", "to": "2025-06-30", "definitions": [',
               paste(c(definition("enrolled_total", "enrolment", NA, "Patients enrolled",
                                  "Patients inscrits"),
                       definition("art_ever", "art", NA, "Ever started ART",
                                  "Ayant d\u00e9j\u00e0 commenc\u00e9 le TAR"),
                       definition("art_curr", "art", "art_ever", "Currently on ART",
                                  "Actuellement sous TAR"),
                       definition("vl_tested", "lab", "art_curr", "With a viral load",
                                  "Avec une charge virale"),
                       definition("vl_suppressed", "lab", "vl_tested", "Suppressed",
                                  "Supprim\u00e9e")), collapse = ",\n"),
               '], "values": [', paste(values, collapse = ",\n"), ']}'),
             json, useBytes = TRUE)
  log <- tempfile("tenrod-log")
  stand <- tempfile("tenrod")
  writeLines(c("#!/bin/sh",
               sprintf("printf '%%s\\n' \"$@\" > '%s'", log),
               'case "$1" in',
               sprintf("  --export-csv) cp '%s'/*.csv \"$3\" ;;", data),
               sprintf("  --indicators) [ \"$2\" = '%s' ] || exit 1; cat '%s' ;;",
                       file.path(data, "site.tenrod"), json),
               "  *) exit 2 ;;",
               "esac"),
             stand)
  Sys.chmod(stand, "0700")

  # The report needs a database read through connect(), not an export folder.
  invisible(capture.output(connectFolder(data)))
  refused <- try(report("2025-06-30"), silent = TRUE)
  check(inherits(refused, "try-error") && grepl("connect", refused), "report without connect()")

  invisible(capture.output(connect(file.path(data, "site.tenrod"), tenrod = stand)))
  k <- cohortCounts("2025-06-30")
  checkEqual(readLines(log), c("--indicators", file.path(data, "site.tenrod"), "--from",
                               "2024-07-01", "--to", "2025-06-30", "--format", "json"),
             "the indicators of the 12 months that end on the report date")
  checkEqual(indicatorValue(k, "art_curr"), 450, "a total")
  checkEqual(indicatorValue(k, "art_curr", "female", "50+"), 7, "a cell by sex and age band")
  checkEqual(k$definitions$title.fr[k$definitions$id == "art_curr"], "Actuellement sous TAR",
             "French titles")
  invisible(cohortCounts("2024-02-29"))
  checkEqual(readLines(log)[4], "2023-03-01", "a year before 29 February is 28 February")

  lineWith <- function(out, label) out[startsWith(trimws(out), label)]
  useLanguage("us")
  us <- capture.output(report("2025-06-30"))
  checkEqual(us[1], "Tenrod cohort report", "English title")
  check(any(grepl("2025-06-30", us[2:4])), "English report date")
  check(grepl("^  Currently on ART \\[art_curr\\] +450 \\(75.0%\\)$",
              lineWith(us, "Currently on ART")), "English figure, its definition and share")
  check(grepl("\\[vl_suppressed\\] +250 \\(83.3%\\)$", lineWith(us, "Suppressed")),
        "share of the base the definition names")
  check(grepl("Patients enrolled \\[enrolled_total\\] +1,234$", lineWith(us, "Patients enrolled")),
        "thousands separated in English")
  check(grepl("^  50\\+ +0 +7 +0 +7$", lineWith(us, "50+")), "on ART by age band and sex")
  useLanguage("fr")
  fr <- capture.output(report("2025-06-30"))
  checkEqual(fr[1], "Rapport de cohorte Tenrod", "French title")
  check(grepl("Actuellement sous TAR \\[art_curr\\] +450 \\(75,0\u00a0%\\)$",
              lineWith(fr, "Actuellement sous TAR")), "French share with a decimal comma")
  check(!any(grepl("Currently on ART", fr)), "no English text in the French report")
  useLanguage("us")
  check(inherits(try(useLanguage("de"), silent = TRUE), "try-error"), "unknown language refused")

  invisible(capture.output(connect(file.path(data, "site.tenrod"), tenrod = stand)))
  .state <- get(".state", envir = asNamespace("tenrod"))
  assign("database", file.path(data, "other.tenrod"), envir = .state)
  failed <- try(report("2025-06-30"), silent = TRUE)
  check(inherits(failed, "try-error") && grepl("could not compute the indicators", failed),
        "a failure of the application stops the report")
}

# --- connect() through a stand-in for "tenrod --export-csv".
if (.Platform$OS.type == "unix") {
  log <- tempfile("export-log")
  exporter <- tempfile("tenrod-exporter")
  writeLines(c("#!/bin/sh",
               sprintf("log='%s'", log),
               'printf "%s\\n" "$@" > "$log"',
               'stat -c %a "$3" >> "$log"',
               'ls -A "$3" | wc -l >> "$log"',
               sprintf("[ \"$2\" = '%s' ] || exit 2", file.path(data, "no such site.tenrod")),
               'umask >> "$log"',
               sprintf("cp '%s'/*.csv \"$3\"", data),
               'stat -c %a "$3"/TbPatient.csv >> "$log"'),
             exporter)
  Sys.chmod(exporter, "0700")
  site <- file.path(data, "no such site.tenrod")
  out <- capture.output(connect(site, tenrod = exporter))
  checkEqual(out, "Connected to no such site.tenrod: 7 patients, 10 visits.", "connect output")
  seen <- readLines(log)
  checkEqual(seen[1:2], c("--export-csv", site), "exporter arguments")
  checkEqual(seen[4:5], c("700", "0"), "private, empty export folder")
  checkEqual(seen[6:7], c("0077", "600"), "exported files for the owner only")
  checkEqual(dirname(seen[3]), tempdir(), "R on its own exports into its temporary folder")
  check(!file.exists(seen[3]), "export folder removed after reading")

  # Under the console the export folder lies in the application's private folder, or
  # in R's temporary folder when that folder is gone.
  work <- tempfile("work")
  dir.create(work, mode = "0700")
  Sys.setenv(TENROD_WORK_FOLDER = work)
  invisible(capture.output(connect(site, tenrod = exporter)))
  seen <- readLines(log)
  checkEqual(dirname(seen[3]), work, "export folder in TENROD_WORK_FOLDER")
  checkEqual(seen[4:7], c("700", "0", "0077", "600"), "private export in TENROD_WORK_FOLDER")
  checkEqual(list.files(work, all.files = TRUE, no.. = TRUE), character(0),
             "nothing left in TENROD_WORK_FOLDER")
  unlink(work, recursive = TRUE)
  invisible(capture.output(connect(site, tenrod = exporter)))
  checkEqual(dirname(readLines(log)[3]), tempdir(), "missing TENROD_WORK_FOLDER")
  Sys.unsetenv("TENROD_WORK_FOLDER")
  checkEqual(nrow(tables()$TbFollowUp), 10, "tables read through connect")

  failed <- try(connect(file.path(data, "other.tenrod"), tenrod = exporter), silent = TRUE)
  check(inherits(failed, "try-error") && grepl("could not export", failed), "export failure")
  check(!file.exists(readLines(log)[3]), "export folder removed after a failure")
  missing <- try(connect(site, tenrod = ""), silent = TRUE)
  check(inherits(missing, "try-error") && grepl("TENROD_EXECUTABLE", missing),
        "connect without the application")
}

if (length(failures) > 0) {
  cat("FAILED:\n", paste0("  ", failures, "\n"), sep = "")
  quit(status = 1)
}
cat("All report checks passed\n")
