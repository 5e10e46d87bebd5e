# Report texts in English ("us") and French ("fr"), and the choice between them.

.texts <- list(
  us = c(
    title = "Tenrod cohort report",
    dateLine = "Report date: %s    Database: %s",
    period = "Last 12 months: from %s to %s",
    connected = "Connected to %s: %d patients, %d visits.",
    notConnected = "No database is connected: use connect() first.",
    noExporter = "The Tenrod program is unknown (variable TENROD_EXECUTABLE): the database cannot be read.",
    exportFailed = "Tenrod could not export the database %s (exit status %s).",
    missingTable = "The table %s is missing from the database export.",
    badLanguage = "Unknown language '%s': use \"us\" or \"fr\".",
    patients = "1. Patients",
    totalPatients = "Patients registered",
    deceased = "Deceased",
    transferred = "Transferred out",
    ageGroup = "Age group",
    male = "Male",
    female = "Female",
    sexNS = "Sex n.s.",
    total = "Total",
    ageUnknown = "Unknown",
    registration = "2. HIV status and WHO stage at registration",
    hivStatus = "HIV status",
    whoStage = "WHO stage",
    arv = "3. Antiretroviral treatment",
    everArv = "Patients ever on ARV",
    currentArv = "Patients currently on ARV (alive, not transferred)",
    visits = "4. Visits in the last 12 months",
    consultations = "Consultations",
    hospitalisations = "Hospitalisations",
    visitsCount = "%d (%d patients)",
    lab = "5. CD4 and viral load",
    cd4Results = "CD4 results",
    cd4Latest = "Latest CD4 of each patient (cells/mm3)",
    cd4Median = "Median of the latest CD4",
    vlResults = "Viral load results",
    vlUnder = "Results under 1000 copies/ml",
    vlLatestUnder = "Patients whose latest viral load is < 1000 copies/ml",
    resultsCount = "%d (%d patients)",
    tb = "6. Tuberculosis",
    tbEpisodes = "TB episodes",
    tbRecent = "Episodes started in the last 12 months",
    tbType = "Form of tuberculosis",
    tbOutcome = "Outcome",
    pmtct = "7. Pregnancies and babies (PMTCT)",
    pregnancies = "Pregnancies",
    deliveries = "Deliveries recorded",
    babiesBorn = "Babies born",
    babiesAlive = "Babies alive",
    babiesRegistered = "Babies registered as patients",
    babiesProphylaxis = "Babies who received ARV prophylaxis",
    ltfu = "8. Lost to follow-up",
    ltfuFollowed = "Patients alive, not transferred, with a visit",
    ltfuCount = "Next appointment more than 28 days past (lost)",
    ltfuNoAppointment = "No next appointment recorded",
    none = "-"
  ),
  fr = c(
    title = "Rapport de cohorte Tenrod",
    dateLine = "Date du rapport : %s    Base de donn\u00e9es : %s",
    period = "12 derniers mois : du %s au %s",
    connected = "Connect\u00e9 \u00e0 %s : %d patients, %d visites.",
    notConnected = "Aucune base de donn\u00e9es n'est connect\u00e9e : utilisez d'abord connect().",
    noExporter = "Le programme Tenrod est inconnu (variable TENROD_EXECUTABLE) : la base de donn\u00e9es ne peut pas \u00eatre lue.",
    exportFailed = "Tenrod n'a pas pu exporter la base de donn\u00e9es %s (code de sortie %s).",
    missingTable = "La table %s manque dans l'export de la base de donn\u00e9es.",
    badLanguage = "Langue inconnue '%s' : utilisez \"us\" ou \"fr\".",
    patients = "1. Patients",
    totalPatients = "Patients enregistr\u00e9s",
    deceased = "D\u00e9c\u00e9d\u00e9s",
    transferred = "Transf\u00e9r\u00e9s",
    ageGroup = "Tranche d'\u00e2ge",
    male = "Hommes",
    female = "Femmes",
    sexNS = "Sexe n.p.",
    total = "Total",
    ageUnknown = "Inconnu",
    registration = "2. Statut VIH et stade OMS \u00e0 l'inscription",
    hivStatus = "Statut VIH",
    whoStage = "Stade OMS",
    arv = "3. Traitement antir\u00e9troviral",
    everArv = "Patients ayant re\u00e7u des ARV",
    currentArv = "Patients actuellement sous ARV (vivants, non transf\u00e9r\u00e9s)",
    visits = "4. Visites des 12 derniers mois",
    consultations = "Consultations",
    hospitalisations = "Hospitalisations",
    visitsCount = "%d (%d patients)",
    lab = "5. CD4 et charge virale",
    cd4Results = "R\u00e9sultats CD4",
    cd4Latest = "Dernier CD4 de chaque patient (cellules/mm3)",
    cd4Median = "M\u00e9diane du dernier CD4",
    vlResults = "R\u00e9sultats de charge virale",
    vlUnder = "R\u00e9sultats inf\u00e9rieurs \u00e0 1000 copies/ml",
    vlLatestUnder = "Patients dont la derni\u00e8re charge virale est < 1000 copies/ml",
    resultsCount = "%d (%d patients)",
    tb = "6. Tuberculose",
    tbEpisodes = "\u00c9pisodes de tuberculose",
    tbRecent = "\u00c9pisodes commenc\u00e9s dans les 12 derniers mois",
    tbType = "Forme de tuberculose",
    tbOutcome = "Issue",
    pmtct = "7. Grossesses et b\u00e9b\u00e9s (PTME)",
    pregnancies = "Grossesses",
    deliveries = "Accouchements enregistr\u00e9s",
    babiesBorn = "B\u00e9b\u00e9s n\u00e9s",
    babiesAlive = "B\u00e9b\u00e9s vivants",
    babiesRegistered = "B\u00e9b\u00e9s enregistr\u00e9s comme patients",
    babiesProphylaxis = "B\u00e9b\u00e9s ayant re\u00e7u une prophylaxie ARV",
    ltfu = "8. Perdus de vue",
    ltfuFollowed = "Patients vivants, non transf\u00e9r\u00e9s, avec une visite",
    ltfuCount = "Rendez-vous d\u00e9pass\u00e9 de plus de 28 jours (perdus de vue)",
    ltfuNoAppointment = "Sans prochain rendez-vous enregistr\u00e9",
    none = "-"
  )
)

# Labels of the codes the report shows, per language; 99 (or 0 for the WHO stage)
# is "not specified", and any code not listed is shown with "other".
.codes <- list(
  us = list(
    HIV = c("0" = "HIV -", "1" = "HIV +", "99" = "Not specified"),
    WHONS = c("1" = "Stage WHO 1 (Asymptomatic)", "2" = "Stage WHO 2", "3" = "Stage WHO 3",
              "4" = "Stage WHO 4", "0" = "Not specified"),
    TBTYPE = c("1" = "Pulmonary", "2" = "Extra-Pulmonary", "3" = "Both", "99" = "Not specified"),
    OUTCOME = c("1" = "Cured", "2" = "Failure", "3" = "Completed Treatment",
                "8" = "Treatment stopped for toxicity", "4" = "Defaulter", "5" = "Dead",
                "6" = "Transferred Out", "7" = "Adapted to DST", "99" = "Not specified"),
    other = "Other code"
  ),
  fr = list(
    HIV = c("0" = "VIH -", "1" = "VIH +", "99" = "Non pr\u00e9cis\u00e9"),
    WHONS = c("1" = "Stade OMS 1 (asymptomatique)", "2" = "Stade OMS 2", "3" = "Stade OMS 3",
              "4" = "Stade OMS 4", "0" = "Non pr\u00e9cis\u00e9"),
    TBTYPE = c("1" = "Pulmonaire", "2" = "Extra-pulmonaire", "3" = "Les deux",
               "99" = "Non pr\u00e9cis\u00e9"),
    OUTCOME = c("1" = "Gu\u00e9ri", "2" = "\u00c9chec", "3" = "Traitement termin\u00e9",
                "8" = "Traitement arr\u00eat\u00e9 pour toxicit\u00e9", "4" = "Abandon",
                "5" = "D\u00e9c\u00e9d\u00e9", "6" = "Transf\u00e9r\u00e9",
                "7" = "Adapt\u00e9 \u00e0 l'antibiogramme", "99" = "Non pr\u00e9cis\u00e9"),
    other = "Autre code"
  )
)

.tr <- function(key, ...) {
  text <- .texts[[.state$language]][[key]]
  if (length(list(...)) > 0) sprintf(text, ...) else text
}

#' Chooses the language of the report and of the messages: "us" or "fr".
useLanguage <- function(language) {
  if (!is.character(language) || length(language) != 1 || !(language %in% names(.texts)))
    stop(sprintf(.texts[[.state$language]][["badLanguage"]], paste(language, collapse = " ")),
         call. = FALSE)
  .state$language <- language
  invisible(language)
}
