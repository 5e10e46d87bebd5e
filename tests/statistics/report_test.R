# Checks of the R package tenrod without the application: installs the package into
# a private library, builds a small cohort as CSV files in the export format of
# "tenrod --export-csv", and checks the report's counts, its printed text in both
# languages, and connect() against a stand-in exporter.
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

# --- The counts.
invisible(init.report())
k <- cohortCounts("2025-06-30")
checkEqual(k$periodStart, as.Date("2024-07-01"), "period start")
p <- k$patients
checkEqual(c(p$total, p$male, p$female, p$sexNotSpecified, p$deceased, p$transferred),
           c(7, 3, 3, 1, 1, 1), "patients, by sex, deceased, transferred")
m <- unclass(p$byAgeSex)
checkEqual(m[, "male"], c(1, 1, 0, 1, 0, 0), "age groups of men (0-4 .. 50+, unknown)")
checkEqual(m[, "female"], c(1, 0, 1, 0, 1, 0), "age groups of women")
checkEqual(m[, "ns"], c(0, 0, 0, 0, 0, 1), "age groups, sex not specified")
checkEqual(k$hiv, c(1, 5, 1, 0), "HIV status 0, 1, 99, other")
checkEqual(k$who, c(1, 2, 2, 1, 1, 0), "WHO stage 1-4, 0, other")
checkEqual(c(k$arv$ever, k$arv$current), c(5, 2), "ever and currently on ARV")
v <- k$visits
checkEqual(c(v$consultations, v$consultationPatients, v$hospitalisations,
             v$hospitalisationPatients), c(6, 6, 2, 2), "visits in the last 12 months")
checkEqual(c(k$cd4$results, k$cd4$patients), c(6, 4), "CD4 results and patients")
checkEqual(as.vector(k$cd4$latest), c(1, 0, 1, 2), "latest CD4 classes")
checkEqual(k$cd4$latestMedian, 475, "median of latest CD4")
vl <- k$viralLoad
checkEqual(c(vl$results, vl$patients, vl$under1000, vl$latestUnder1000), c(5, 3, 3, 2),
           "viral loads")
tb <- k$tb
checkEqual(c(tb$episodes, tb$patients, tb$recent), c(3, 2, 2), "TB episodes")
checkEqual(tb$type, c(2, 1, 0, 0, 0), "TB forms 1, 2, 3, 99, other")
checkEqual(tb$outcome, c(1, 0, 0, 0, 0, 1, 0, 0, 1, 0), "TB outcomes")
g <- k$pmtct
checkEqual(c(g$pregnancies, g$mothers, g$deliveries, g$babiesBorn, g$babiesAlive,
             g$babiesRegistered, g$babiesProphylaxis), c(3, 2, 2, 3, 2, 2, 1), "PMTCT")
f <- k$lostToFollowUp
checkEqual(c(f$followed, f$lost, f$noAppointment), c(5, 2, 1), "lost to follow-up")

# --- The printed report, in both languages.
lineWith <- function(out, label) out[startsWith(trimws(out), label)]
useLanguage("us")
us <- capture.output(report("2025-06-30"))
checkEqual(us[1], "Tenrod cohort report", "English title")
check(grepl("Patients registered +7$", lineWith(us, "Patients registered")), "English total")
check(grepl(" 1 +1 +0 +2$", lineWith(us, "0-4")), "English age row 0-4")
check(grepl("Results under 1000 copies/ml +3 \\(60.0%\\)$", lineWith(us, "Results under 1000")),
      "English share of viral loads under 1000")
check(grepl("\\(lost\\) +2 \\(40.0%\\)$", lineWith(us, "Next appointment more than 28")),
      "English lost to follow-up")
check(grepl("Cured +1$", lineWith(us, "Cured")), "English TB outcome")
useLanguage("fr")
fr <- capture.output(report("2025-06-30"))
checkEqual(fr[1], "Rapport de cohorte Tenrod", "French title")
check(grepl("Patients enregistr\u00e9s +7$", lineWith(fr, "Patients enregistr\u00e9s")),
      "French total")
check(grepl("3 \\(60,0 %\\)$", lineWith(fr, "R\u00e9sultats inf\u00e9rieurs")),
      "French share with a decimal comma")
check(!any(grepl("Patients registered", fr)), "no English text in the French report")
useLanguage("us")
check(inherits(try(useLanguage("de"), silent = TRUE), "try-error"), "unknown language refused")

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
