# The cohort report: counts computed from the connected tables, then printed in the
# chosen language. cohortCounts() gives the numbers alone, for scripts and checks.

.reportTables <- c("TbPatient", "TbFollowUp", "TbFollowUpDrug", "TbFollowUpTb",
                   "TbPregnancy", "TbBabies", "TbReference")
.ageGroups <- c("0-4", "5-14", "15-24", "25-49", "50+")
.cd4Classes <- c("< 50", "50-199", "200-499", ">= 500")
.activeArv <- c(0, 1, 2, 3) # begun, continued, continued with intolerance, restarted

#' Prepares the report on the connected tables: checks that every table it reads is
#' there and finds the antiretroviral drugs of the drug list.
init.report <- function() {
  t <- tables()
  missing <- setdiff(.reportTables, names(t))
  if (length(missing) > 0)
    stop(.tr("missingTable", missing[1]), call. = FALSE)
  ref <- t$TbReference
  # Antiretrovirals are the drugs whose code has the class "A" ("FDC1:A3:D4T30-3TC-NVP").
  arv <- !is.na(ref$FdsGroup) & ref$FdsGroup == "KDRG" & grepl(":A[0-9]+:", ref$FdsCode)
  .state$prepared <- list(arvDrugs = ref$FdxReference[arv])
  invisible(TRUE)
}

.asDate <- function(x) as.Date(x, tz = "UTC")

# Whole years from `from` to `to`, counted on the calendar.
.completedYears <- function(from, to) {
  f <- as.POSIXlt(from, tz = "UTC")
  t <- as.POSIXlt(to, tz = "UTC")
  years <- t$year - f$year
  years - ((t$mon < f$mon) | (t$mon == f$mon & t$mday < f$mday))
}

# `date` moved back by `n` units (1 days, 2 months, 3 years), per element.
.dateBefore <- function(date, n, unit) {
  lt <- as.POSIXlt(date, tz = "UTC")
  lt$year <- lt$year - ifelse(unit == 3, n, 0)
  lt$mon <- lt$mon - ifelse(unit == 2, n, 0)
  lt$mday <- lt$mday - ifelse(unit == 1, n, 0)
  .asDate(as.POSIXct(lt))
}

# Counts of `values` for each code of `codes`, then "other" for anything else.
.codeCounts <- function(values, codes) {
  v <- as.character(values)
  counts <- vapply(codes, function(code) sum(v == code, na.rm = TRUE), 0)
  c(counts, other = sum(is.na(v) | !(v %in% codes)))
}

# The row of each group (by `key`) that comes last in the order of `time`, then `id`.
.latestPerKey <- function(frame, key, time, id) {
  if (nrow(frame) == 0) return(frame)
  frame <- frame[order(frame[[key]], frame[[time]], frame[[id]]), , drop = FALSE]
  frame[!duplicated(frame[[key]], fromLast = TRUE), , drop = FALSE]
}

#' The counts of the cohort report on `asOf` (a date), as a list.
cohortCounts <- function(asOf = Sys.Date()) {
  t <- tables()
  if (is.null(.state$prepared)) init.report()
  asOf <- as.Date(asOf)
  periodStart <- .dateBefore(asOf, 1, 3) + 1 # the 12 months ending on asOf
  inPeriod <- function(d) !is.na(d) & d >= periodStart & d <= asOf

  patients <- t$TbPatient
  alive <- is.na(patients$FdbDead) | patients$FdbDead != 1
  notTransferred <- is.na(patients$FdbTransfered) | patients$FdbTransfered != 1
  followed <- patients$FdxReference[alive & notTransferred]

  # Age: from the birth date, else from the age estimated on a date.
  birth <- .asDate(patients$FddBirth)
  estimated <- .dateBefore(.asDate(patients$FddAgeDate), patients$FdnAge, patients$FdnAgeUnit)
  birth[is.na(birth)] <- estimated[is.na(birth)]
  age <- .completedYears(birth, asOf)
  age[!is.na(age) & age < 0] <- NA
  ageGroup <- as.character(cut(age, c(0, 5, 15, 25, 50, Inf), right = FALSE, labels = .ageGroups))
  ageGroup[is.na(ageGroup)] <- "unknown"
  sex <- ifelse(!is.na(patients$FdnGender) & patients$FdnGender == 0, "male",
                ifelse(!is.na(patients$FdnGender) & patients$FdnGender == 1, "female", "ns"))
  byAgeSex <- table(factor(ageGroup, levels = c(.ageGroups, "unknown")),
                    factor(sex, levels = c("male", "female", "ns")))

  # Antiretroviral lines with their visit.
  visits <- t$TbFollowUp
  lines <- t$TbFollowUpDrug
  lines <- lines[lines$FdxReferenceDrug %in% .state$prepared$arvDrugs, , drop = FALSE]
  at <- match(lines$FdxReferenceFollowUp, visits$FdxReference)
  lines$patient <- visits$FdxReferencePatient[at]
  lines$time <- as.numeric(visits$FddVisit[at])
  lines <- lines[!is.na(lines$patient), , drop = FALSE]
  everArv <- unique(lines$patient)
  # On ARV now: the last visit with ARV lines did not stop them all.
  lastArvVisit <- .latestPerKey(lines, "patient", "time", "FdxReferenceFollowUp")
  activeLines <- lines[lines$FdnPrescription %in% .activeArv, , drop = FALSE]
  stillOn <- unique(activeLines$patient[paste(activeLines$patient, activeLines$FdxReferenceFollowUp)
                                        %in% paste(lastArvVisit$patient,
                                                   lastArvVisit$FdxReferenceFollowUp)])
  currentArv <- intersect(stillOn, followed)

  visitDate <- .asDate(visits$FddVisit)
  recent <- visits[inPeriod(visitDate), , drop = FALSE]
  consultations <- recent[!is.na(recent$FdnType) & recent$FdnType == 0, , drop = FALSE]
  hospitalisations <- recent[!is.na(recent$FdnType) & recent$FdnType == 1, , drop = FALSE]

  # Laboratory results, dated by the examination (by the visit when it has none).
  visits$resultTime <- as.numeric(visits$FddExamen)
  visits$resultTime[is.na(visits$resultTime)] <- as.numeric(visits$FddVisit)[is.na(visits$resultTime)]
  cd4 <- visits[!is.na(visits$FdnLymphocyteCD4), , drop = FALSE]
  latestCd4 <- .latestPerKey(cd4, "FdxReferencePatient", "resultTime", "FdxReference")$FdnLymphocyteCD4
  cd4Classes <- table(cut(latestCd4, c(-Inf, 50, 200, 500, Inf), right = FALSE, labels = .cd4Classes))
  vl <- visits[!is.na(visits$FdnHIVLoad), , drop = FALSE]
  latestVl <- .latestPerKey(vl, "FdxReferencePatient", "resultTime", "FdxReference")$FdnHIVLoad

  tb <- t$TbFollowUpTb
  pregnancies <- t$TbPregnancy
  babies <- t$TbBabies

  # Lost to follow-up: the next appointment of the last visit is more than 28 days past.
  lastVisits <- .latestPerKey(visits[visits$FdxReferencePatient %in% followed, , drop = FALSE],
                              "FdxReferencePatient", "FddVisit", "FdxReference")
  nextDate <- .asDate(lastVisits$FddVisitNext)

  list(
    asOf = asOf,
    periodStart = periodStart,
    patients = list(
      total = nrow(patients),
      male = sum(sex == "male"),
      female = sum(sex == "female"),
      sexNotSpecified = sum(sex == "ns"),
      deceased = sum(!alive),
      transferred = sum(!notTransferred),
      byAgeSex = byAgeSex
    ),
    hiv = .codeCounts(patients$FdnHIV, c("0", "1", "99")),
    who = .codeCounts(patients$FdnWho, c("1", "2", "3", "4", "0")),
    arv = list(ever = length(everArv), current = length(currentArv)),
    visits = list(
      consultations = nrow(consultations),
      consultationPatients = length(unique(consultations$FdxReferencePatient)),
      hospitalisations = nrow(hospitalisations),
      hospitalisationPatients = length(unique(hospitalisations$FdxReferencePatient))
    ),
    cd4 = list(
      results = nrow(cd4),
      patients = length(unique(cd4$FdxReferencePatient)),
      latest = cd4Classes,
      latestMedian = if (length(latestCd4) > 0) stats::median(latestCd4) else NA
    ),
    viralLoad = list(
      results = nrow(vl),
      patients = length(unique(vl$FdxReferencePatient)),
      under1000 = sum(vl$FdnHIVLoad < 1000),
      latestUnder1000 = sum(latestVl < 1000)
    ),
    tb = list(
      episodes = nrow(tb),
      patients = length(unique(tb$FdxReferencePatient)),
      recent = sum(inPeriod(.asDate(tb$FddTreatmentFrom))),
      type = .codeCounts(tb$FdnTbType, c("1", "2", "3", "99")),
      outcome = .codeCounts(tb$FdnOutcome, c("1", "2", "3", "8", "4", "5", "6", "7", "99"))
    ),
    pmtct = list(
      pregnancies = nrow(pregnancies),
      mothers = length(unique(pregnancies$FdxReferencePatient)),
      deliveries = sum(!is.na(pregnancies$FddIssue)),
      babiesBorn = sum(pregnancies$FdnBabieBorn, na.rm = TRUE),
      babiesAlive = sum(pregnancies$FdnBabieAlive, na.rm = TRUE),
      babiesRegistered = nrow(babies),
      babiesProphylaxis = sum(babies$FdnARV %in% c(1, 2, 3, 4))
    ),
    lostToFollowUp = list(
      followed = nrow(lastVisits),
      lost = sum(!is.na(nextDate) & as.numeric(asOf - nextDate) > 28),
      noAppointment = sum(is.na(nextDate))
    )
  )
}

.percent <- function(k, n) {
  if (n == 0) return(.tr("none"))
  value <- sprintf("%.1f", 100 * k / n)
  # French writes a decimal comma and a space before the sign.
  if (.state$language == "fr") paste0(sub(".", ",", value, fixed = TRUE), " %") else paste0(value, "%")
}

.line <- function(label, value, indent = 2) {
  cat(strrep(" ", indent), format(label, width = 62 - indent), " ", value, "\n", sep = "")
}

.heading <- function(text) {
  cat("\n", text, "\n", strrep("-", nchar(text)), "\n", sep = "")
}

.codeLines <- function(title, counts, labels) {
  cat("  ", title, "\n", sep = "")
  for (code in names(labels)) .line(labels[[code]], counts[[code]], indent = 4)
  if (counts[["other"]] > 0) .line(.codes[[.state$language]]$other, counts[["other"]], indent = 4)
}

#' Prints the cohort report on `asOf` in the chosen language; returns the counts.
report <- function(asOf = Sys.Date()) {
  k <- cohortCounts(asOf)
  codes <- .codes[[.state$language]]
  title <- .tr("title")
  cat(title, "\n", strrep("=", nchar(title)), "\n", sep = "")
  cat(.tr("dateLine", format(k$asOf), basename(.state$source)), "\n", sep = "")
  cat(.tr("period", format(k$periodStart), format(k$asOf)), "\n", sep = "")

  .heading(.tr("patients"))
  .line(.tr("totalPatients"), k$patients$total)
  .line(.tr("deceased"), k$patients$deceased)
  .line(.tr("transferred"), k$patients$transferred)
  cat("\n")
  columns <- c(.tr("male"), .tr("female"), .tr("sexNS"), .tr("total"))
  cat("  ", format(.tr("ageGroup"), width = 16), paste(format(columns, width = 10, justify = "right"),
                                                      collapse = ""), "\n", sep = "")
  groups <- c(.ageGroups, .tr("ageUnknown"))
  m <- unclass(k$patients$byAgeSex)
  m <- rbind(m, colSums(m))
  groups <- c(groups, .tr("total"))
  for (i in seq_len(nrow(m))) {
    cells <- c(m[i, ], sum(m[i, ]))
    cat("  ", format(groups[i], width = 16), paste(format(cells, width = 10), collapse = ""),
        "\n", sep = "")
  }

  .heading(.tr("registration"))
  .codeLines(.tr("hivStatus"), k$hiv, codes$HIV)
  .codeLines(.tr("whoStage"), k$who, codes$WHONS)

  .heading(.tr("arv"))
  .line(.tr("everArv"), k$arv$ever)
  .line(.tr("currentArv"), k$arv$current)

  .heading(.tr("visits"))
  .line(.tr("consultations"), .tr("visitsCount", k$visits$consultations,
                                  k$visits$consultationPatients))
  .line(.tr("hospitalisations"), .tr("visitsCount", k$visits$hospitalisations,
                                     k$visits$hospitalisationPatients))

  .heading(.tr("lab"))
  .line(.tr("cd4Results"), .tr("resultsCount", k$cd4$results, k$cd4$patients))
  cat("  ", .tr("cd4Latest"), "\n", sep = "")
  for (class in names(k$cd4$latest)) .line(class, k$cd4$latest[[class]], indent = 4)
  .line(.tr("cd4Median"), if (is.na(k$cd4$latestMedian)) .tr("none") else format(k$cd4$latestMedian))
  .line(.tr("vlResults"), .tr("resultsCount", k$viralLoad$results, k$viralLoad$patients))
  .line(.tr("vlUnder"), paste0(k$viralLoad$under1000, " (",
                               .percent(k$viralLoad$under1000, k$viralLoad$results), ")"))
  .line(.tr("vlLatestUnder"), paste0(k$viralLoad$latestUnder1000, " (",
                                     .percent(k$viralLoad$latestUnder1000, k$viralLoad$patients), ")"))

  .heading(.tr("tb"))
  .line(.tr("tbEpisodes"), .tr("resultsCount", k$tb$episodes, k$tb$patients))
  .line(.tr("tbRecent"), k$tb$recent)
  .codeLines(.tr("tbType"), k$tb$type, codes$TBTYPE)
  .codeLines(.tr("tbOutcome"), k$tb$outcome, codes$OUTCOME)

  .heading(.tr("pmtct"))
  .line(.tr("pregnancies"), .tr("resultsCount", k$pmtct$pregnancies, k$pmtct$mothers))
  .line(.tr("deliveries"), k$pmtct$deliveries)
  .line(.tr("babiesBorn"), k$pmtct$babiesBorn)
  .line(.tr("babiesAlive"), k$pmtct$babiesAlive)
  .line(.tr("babiesRegistered"), k$pmtct$babiesRegistered)
  .line(.tr("babiesProphylaxis"), k$pmtct$babiesProphylaxis)

  .heading(.tr("ltfu"))
  f <- k$lostToFollowUp
  .line(.tr("ltfuFollowed"), f$followed)
  .line(.tr("ltfuCount"), paste0(f$lost, " (", .percent(f$lost, f$followed), ")"))
  .line(.tr("ltfuNoAppointment"), f$noAppointment)
  invisible(k)
}
