# Report texts in English ("us") and French ("fr"), and the choice between them; the
# indicator titles come with the indicators themselves.

.texts <- list(
  us = c(
    title = "Tenrod cohort report",
    dateLine = "Report date: %s    Database: %s",
    period = "Period: %s to %s (the 12 months that end on the report date)",
    asOfNote = "Only records dated on or before %s are counted; [name] is the definition of each figure.",
    connected = "Connected to %s: %d patients, %d visits.",
    notConnected = "No database is connected: use connect() first.",
    noExporter = "The Tenrod program is unknown (variable TENROD_EXECUTABLE): the database cannot be read.",
    exportFailed = "Tenrod could not export the database %s (exit status %s).",
    indicatorsFailed = "Tenrod could not compute the indicators of the database %s (exit status %s).",
    badLanguage = "Unknown language '%s': use \"us\" or \"fr\".",
    enrolment = "Patients",
    art = "Antiretroviral treatment",
    lab = "Viral load and CD4",
    tb = "Tuberculosis",
    pmtct = "Pregnancies and babies (PMTCT)",
    retention = "Retention on ART",
    quality = "Data checks",
    byAgeSex = "%s, by age band and sex",
    ageGroup = "Age band",
    male = "Male",
    female = "Female",
    sexNS = "Sex n.s.",
    total = "Total",
    ageUnknown = "Unknown",
    definitionsNote = "The definitions are in the user guide, section \"Programme indicators\"; a percentage is of the figure the definition names as its base.",
    none = "-"
  ),
  fr = c(
    title = "Rapport de cohorte Tenrod",
    dateLine = "Date du rapport\u00a0: %s    Base de donn\u00e9es\u00a0: %s",
    period = "P\u00e9riode\u00a0: du %s au %s (les 12 mois qui finissent \u00e0 la date du rapport)",
    asOfNote = "Seuls les enregistrements dat\u00e9s au plus tard du %s sont compt\u00e9s\u00a0; [nom] est la d\u00e9finition de chaque chiffre.",
    connected = "Connect\u00e9 \u00e0 %s\u00a0: %d patients, %d visites.",
    notConnected = "Aucune base de donn\u00e9es n'est connect\u00e9e\u00a0: utilisez d'abord connect().",
    noExporter = "Le programme Tenrod est inconnu (variable TENROD_EXECUTABLE)\u00a0: la base de donn\u00e9es ne peut pas \u00eatre lue.",
    exportFailed = "Tenrod n'a pas pu exporter la base de donn\u00e9es %s (code de sortie %s).",
    indicatorsFailed = "Tenrod n'a pas pu calculer les indicateurs de la base de donn\u00e9es %s (code de sortie %s).",
    badLanguage = "Langue inconnue '%s'\u00a0: utilisez \"us\" ou \"fr\".",
    enrolment = "Patients",
    art = "Traitement antir\u00e9troviral",
    lab = "Charge virale et CD4",
    tb = "Tuberculose",
    pmtct = "Grossesses et b\u00e9b\u00e9s (PTME)",
    retention = "Maintien sous TAR",
    quality = "Contr\u00f4les des donn\u00e9es",
    byAgeSex = "%s, par tranche d'\u00e2ge et sexe",
    ageGroup = "Tranche d'\u00e2ge",
    male = "Hommes",
    female = "Femmes",
    sexNS = "Sexe n.p.",
    total = "Total",
    ageUnknown = "Inconnu",
    definitionsNote = "Les d\u00e9finitions sont dans le guide de l'utilisateur, section \u00ab\u00a0Indicateurs du programme\u00a0\u00bb\u00a0; un pourcentage se rapporte au chiffre que la d\u00e9finition donne pour base.",
    none = "-"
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
