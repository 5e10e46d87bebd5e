-- Jet's functions, operators and text comparison on a PostgreSQL server database, run
-- once when the database is created. The translator (src/database/jetsql_rewrite.cpp)
-- writes calls to these names; each takes the types it declares, converted before.

-- Text compares as Jet compares it: letter case ignored, accents kept.
CREATE COLLATION jet_text (provider = icu, locale = 'und-u-ks-level2', deterministic = false);

-- A text argument carries the caller's collation, jet_text for a column or a literal;
-- the functions that search text read it in a deterministic one, which PostgreSQL's
-- regular expressions and substring searches need.

-- Conditions ------------------------------------------------------------------------------

CREATE FUNCTION jet_truth(double precision) RETURNS boolean LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT $1 <> 0 $$;
CREATE FUNCTION jet_truth(boolean) RETURNS boolean LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT $1 $$;
CREATE FUNCTION jet_truth(timestamp) RETURNS boolean LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT $1 <> TIMESTAMP '1899-12-30' $$;
CREATE FUNCTION jet_truth(text) RETURNS boolean LANGUAGE plpgsql IMMUTABLE STRICT AS $$
BEGIN
    IF lower($1) IN ('true', 'yes', 'on') THEN RETURN true; END IF;
    IF lower($1) IN ('false', 'no', 'off') THEN RETURN false; END IF;
    RETURN $1::double precision <> 0;
EXCEPTION WHEN invalid_text_representation THEN
    RAISE EXCEPTION 'Type mismatch: ''%'' is not a Yes/No value', $1 USING ERRCODE = '22P02';
END $$;

CREATE FUNCTION jet_xor(boolean, boolean) RETURNS boolean LANGUAGE sql IMMUTABLE
    AS $$ SELECT $1 <> $2 $$;
CREATE FUNCTION jet_eqv(boolean, boolean) RETURNS boolean LANGUAGE sql IMMUTABLE
    AS $$ SELECT $1 = $2 $$;
CREATE FUNCTION jet_imp(boolean, boolean) RETURNS boolean LANGUAGE sql IMMUTABLE
    AS $$ SELECT (NOT $1) OR $2 $$;

-- Numbers -------------------------------------------------------------------------------

-- Jet rounds halves to even.
CREATE FUNCTION jet_round(double precision, double precision DEFAULT 0) RETURNS double precision
    LANGUAGE sql IMMUTABLE STRICT AS $$
    SELECT ((CASE WHEN abs(x - trunc(x)) = 0.5 AND mod(round(x), 2) <> 0 THEN round(x) - sign(x)
                  ELSE round(x) END) / power(10::numeric, $2::int))::double precision
    FROM (SELECT $1::numeric * power(10::numeric, $2::int) AS x) AS scaled
$$;
-- \ and Mod round both sides to whole numbers first.
CREATE FUNCTION jet_divisor(double precision) RETURNS bigint LANGUAGE plpgsql IMMUTABLE STRICT AS $$
BEGIN
    IF jet_round($1) = 0 THEN
        RAISE EXCEPTION 'Division by zero' USING ERRCODE = '22012';
    END IF;
    RETURN jet_round($1)::bigint;
END $$;
CREATE FUNCTION jet_idiv(double precision, double precision) RETURNS bigint LANGUAGE sql
    IMMUTABLE STRICT AS $$ SELECT trunc(jet_round($1) / jet_divisor($2))::bigint $$;
CREATE FUNCTION jet_mod(double precision, double precision) RETURNS bigint LANGUAGE sql
    IMMUTABLE STRICT AS $$ SELECT jet_round($1)::bigint % jet_divisor($2) $$;
CREATE FUNCTION jet_pow(double precision, double precision) RETURNS double precision
    LANGUAGE sql IMMUTABLE STRICT AS $$ SELECT power($1, $2) $$;
CREATE FUNCTION jet_sgn(double precision) RETURNS integer LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT sign($1)::integer $$;

-- Val: the number at the start of the text, blanks ignored, &H and &O read.
CREATE FUNCTION jet_val(text) RETURNS double precision LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
    t text COLLATE "C" := regexp_replace($1 COLLATE "C", '[ \t\n\r]', '', 'g');
    m text COLLATE "C";
    n bigint := 0;
    d text COLLATE "C";
BEGIN
    IF upper(left(t, 2)) IN ('&H', '&O') THEN
        m := substring(upper(t) FROM CASE WHEN upper(left(t, 2)) = '&H' THEN '^&H([0-9A-F]+)'
                                          ELSE '^&O([0-7]+)' END);
        IF m IS NULL THEN RETURN 0; END IF;
        FOREACH d IN ARRAY regexp_split_to_array(m, '') LOOP
            n := n * CASE WHEN upper(left(t, 2)) = '&H' THEN 16 ELSE 8 END
                 + position(d IN '0123456789ABCDEF') - 1;
        END LOOP;
        -- Up to four hex digits are an Integer, as Jet reads them.
        IF n BETWEEN 32768 AND 65535 THEN n := n - 65536; END IF;
        RETURN n;
    END IF;
    m := substring(t FROM '^[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eEdD][+-]?[0-9]+)?');
    IF m IS NULL OR m IN ('+', '-') THEN RETURN 0; END IF;
    RETURN translate(m, 'dD', 'ee')::double precision;
END $$;

-- Conversions, as Jet converts a value written into a column --------------------------

CREATE FUNCTION jet_cdbl(double precision) RETURNS double precision LANGUAGE sql IMMUTABLE
    STRICT AS $$ SELECT $1 $$;
CREATE FUNCTION jet_cdbl(boolean) RETURNS double precision LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT CASE WHEN $1 THEN 1 ELSE 0 END::double precision $$;
CREATE FUNCTION jet_cdbl(timestamp) RETURNS double precision LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT extract(epoch FROM $1 - TIMESTAMP '1899-12-30')::double precision / 86400 $$;
CREATE FUNCTION jet_cdbl(text) RETURNS double precision LANGUAGE plpgsql IMMUTABLE STRICT AS $$
BEGIN
    RETURN btrim($1)::double precision;
EXCEPTION WHEN invalid_text_representation THEN
    RAISE EXCEPTION 'Type mismatch: ''%'' is not a number', $1 USING ERRCODE = '22P02';
END $$;
CREATE FUNCTION jet_datenum(timestamp) RETURNS double precision LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_cdbl($1) $$;
CREATE FUNCTION jet_csng(anyelement) RETURNS double precision LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_cdbl($1)::real::double precision $$;
CREATE FUNCTION jet_csng(text) RETURNS double precision LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_cdbl($1)::real::double precision $$;
CREATE FUNCTION jet_ccur(anyelement) RETURNS double precision LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_round(jet_cdbl($1), 4) $$;
CREATE FUNCTION jet_ccur(text) RETURNS double precision LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_round(jet_cdbl($1), 4) $$;

-- A whole number in [low, high], halves to even; Overflow outside.
CREATE FUNCTION jet_whole(double precision, bigint, bigint) RETURNS bigint LANGUAGE plpgsql
    IMMUTABLE STRICT AS $$
DECLARE
    r double precision := jet_round($1);
BEGIN
    IF r < $2 OR r > $3 THEN
        RAISE EXCEPTION 'Overflow: % is out of the range % to %', $1, $2, $3 USING ERRCODE = '22003';
    END IF;
    RETURN r::bigint;
END $$;
-- The same for a value written into a field ("Table|Field"), which the refusal names.
CREATE FUNCTION jet_whole(double precision, bigint, bigint, text) RETURNS bigint
    LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
    r double precision := jet_round($1);
BEGIN
    IF r < $2 OR r > $3 THEN
        RAISE EXCEPTION 'Overflow: % is out of the range % to %', $1, $2, $3
            USING ERRCODE = '22003', CONSTRAINT = 'range|' || $4;
    END IF;
    RETURN r::bigint;
END $$;
CREATE FUNCTION jet_cbyte(anyelement, text) RETURNS smallint LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_whole(jet_cdbl($1), 0, 255, $2)::smallint $$;
CREATE FUNCTION jet_cbyte(text, text) RETURNS smallint LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_whole(jet_cdbl($1), 0, 255, $2)::smallint $$;
CREATE FUNCTION jet_cint(anyelement, text) RETURNS smallint LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_whole(jet_cdbl($1), -32768, 32767, $2)::smallint $$;
CREATE FUNCTION jet_cint(text, text) RETURNS smallint LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_whole(jet_cdbl($1), -32768, 32767, $2)::smallint $$;
CREATE FUNCTION jet_clng(anyelement, text) RETURNS integer LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_whole(jet_cdbl($1), -2147483648, 2147483647, $2)::integer $$;
CREATE FUNCTION jet_clng(text, text) RETURNS integer LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_whole(jet_cdbl($1), -2147483648, 2147483647, $2)::integer $$;
CREATE FUNCTION jet_cbyte(anyelement) RETURNS smallint LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_whole(jet_cdbl($1), 0, 255)::smallint $$;
CREATE FUNCTION jet_cbyte(text) RETURNS smallint LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_whole(jet_cdbl($1), 0, 255)::smallint $$;
CREATE FUNCTION jet_cint(anyelement) RETURNS smallint LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_whole(jet_cdbl($1), -32768, 32767)::smallint $$;
CREATE FUNCTION jet_cint(text) RETURNS smallint LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_whole(jet_cdbl($1), -32768, 32767)::smallint $$;
CREATE FUNCTION jet_clng(anyelement) RETURNS integer LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_whole(jet_cdbl($1), -2147483648, 2147483647)::integer $$;
CREATE FUNCTION jet_clng(text) RETURNS integer LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_whole(jet_cdbl($1), -2147483648, 2147483647)::integer $$;
CREATE FUNCTION jet_cbool(anyelement) RETURNS boolean LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_truth($1) $$;
CREATE FUNCTION jet_cbool(text) RETURNS boolean LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_truth($1) $$;

-- Texts ---------------------------------------------------------------------------------

-- A number as Jet writes it: no trailing zeros, no exponent below 1e15.
CREATE FUNCTION jet_str(double precision) RETURNS text LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT CASE WHEN $1 = trunc($1) AND abs($1) < 1e15 THEN trunc($1)::bigint::text
                      ELSE $1::text END $$;
CREATE FUNCTION jet_str(boolean) RETURNS text LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT CASE WHEN $1 THEN '1' ELSE '0' END $$;
CREATE FUNCTION jet_str(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT AS $$ SELECT $1 $$;
-- A date as Jet writes it: the date, the time, or both.
CREATE FUNCTION jet_datetext(timestamp) RETURNS text LANGUAGE sql IMMUTABLE STRICT AS $$
    SELECT CASE WHEN $1::date = DATE '1899-12-30' THEN to_char($1, 'HH24:MI:SS')
                WHEN $1::time = TIME '00:00' THEN to_char($1, 'DD/MM/YYYY')
                ELSE to_char($1, 'DD/MM/YYYY HH24:MI:SS') END
$$;
CREATE FUNCTION jet_str(timestamp) RETURNS text LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_datetext($1) $$;
CREATE FUNCTION jet_cstr(anyelement) RETURNS text LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_str($1) $$;
CREATE FUNCTION jet_cstr(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT AS $$ SELECT $1 $$;

-- & : Null counts as empty, and two Nulls give Null.
CREATE FUNCTION jet_concat(text, text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN $1 IS NULL AND $2 IS NULL THEN NULL
                ELSE coalesce($1, '') || coalesce($2, '') END
$$;

CREATE FUNCTION jet_mid(text, double precision, double precision DEFAULT NULL) RETURNS text
    LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
    IF $1 IS NULL THEN RETURN NULL; END IF;
    IF $2 < 1 OR $3 < 0 THEN
        RAISE EXCEPTION 'Invalid procedure call or argument: Mid start % length %', $2, $3
            USING ERRCODE = '22023';
    END IF;
    IF $3 IS NULL THEN RETURN substr($1, jet_whole($2, 1, 2147483647)::int); END IF;
    RETURN substr($1, jet_whole($2, 1, 2147483647)::int, jet_whole($3, 0, 2147483647)::int);
END $$;
CREATE FUNCTION jet_left(text, double precision) RETURNS text LANGUAGE sql IMMUTABLE
    AS $$ SELECT left($1, jet_whole($2, 0, 2147483647)::int) $$;
CREATE FUNCTION jet_right(text, double precision) RETURNS text LANGUAGE sql IMMUTABLE
    AS $$ SELECT right($1, jet_whole($2, 0, 2147483647)::int) $$;
CREATE FUNCTION jet_len(text) RETURNS integer LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT length($1) $$;
-- InStr compares as Jet compares text: letter case ignored.
CREATE FUNCTION jet_instr(double precision, text, text, double precision DEFAULT 1) RETURNS integer
    LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    start int := jet_whole($1, 1, 2147483647)::int;
    found int;
BEGIN
    IF $2 IS NULL OR $3 IS NULL THEN RETURN NULL; END IF;
    IF $4 = 0 THEN
        found := strpos(substr($2 COLLATE "C", start), $3 COLLATE "C");
    ELSE
        found := strpos(lower(substr($2 COLLATE "und-x-icu", start)), lower($3 COLLATE "und-x-icu"));
    END IF;
    RETURN CASE WHEN found = 0 THEN 0 ELSE found + start - 1 END;
END $$;
CREATE FUNCTION jet_instr(text, text) RETURNS integer LANGUAGE sql IMMUTABLE
    AS $$ SELECT jet_instr(1, $1, $2) $$;
CREATE FUNCTION jet_replace(text, text, text) RETURNS text LANGUAGE sql IMMUTABLE
    AS $$ SELECT replace($1 COLLATE "C", $2 COLLATE "C", $3) $$;

-- Chr and Asc read 128 to 159 as Windows-1252 does, as Jet does.
CREATE FUNCTION jet_cp1252() RETURNS text[] LANGUAGE sql IMMUTABLE AS $$
    SELECT ARRAY[U&'\20AC', U&'\0081', U&'\201A', U&'\0192', U&'\201E', U&'\2026', U&'\2020',
                 U&'\2021', U&'\02C6', U&'\2030', U&'\0160', U&'\2039', U&'\0152', U&'\008D',
                 U&'\017D', U&'\008F', U&'\0090', U&'\2018', U&'\2019', U&'\201C', U&'\201D',
                 U&'\2022', U&'\2013', U&'\2014', U&'\02DC', U&'\2122', U&'\0161', U&'\203A',
                 U&'\0153', U&'\009D', U&'\017E', U&'\0178']
$$;
CREATE FUNCTION jet_chr(double precision) RETURNS text LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
    n int := jet_round($1)::int;
BEGIN
    IF n < 0 OR n > 255 THEN
        RAISE EXCEPTION 'Invalid procedure call or argument: Chr(%)', $1 USING ERRCODE = '22023';
    END IF;
    IF n BETWEEN 128 AND 159 THEN RETURN (jet_cp1252())[n - 127]; END IF;
    RETURN chr(n);
END $$;
CREATE FUNCTION jet_asc(text) RETURNS integer LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
    c text := left($1, 1);
    k int := array_position(jet_cp1252(), c);
BEGIN
    IF c = '' THEN
        RAISE EXCEPTION 'Invalid procedure call or argument: Asc of an empty text' USING ERRCODE = '22023';
    END IF;
    RETURN CASE WHEN k IS NULL THEN ascii(c) ELSE k + 127 END;
END $$;

-- LIKE with Jet's wildcards (* ? # [list] [!list]), letter case ignored.
CREATE FUNCTION jet_like_regex(text) RETURNS text LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
    out text := '^';
    i int := 1;
    c text;
    close int;
BEGIN
    WHILE i <= length($1) LOOP
        c := substr($1, i, 1);
        IF c = '*' THEN out := out || '.*';
        ELSIF c = '?' THEN out := out || '.';
        ELSIF c = '#' THEN out := out || '[0-9]';
        ELSIF c = '[' AND strpos(substr($1, i + 1), ']') > 0 THEN
            close := i + strpos(substr($1, i + 1), ']');
            c := substr($1, i + 1, close - i - 1);
            IF left(c, 1) = '!' THEN c := '^' || substr(c, 2); END IF;
            out := out || '[' || replace(c, '\', '\\') || ']';
            i := close;
        ELSE out := out || regexp_replace(c, '([^A-Za-z0-9 ])', '\\\1');
        END IF;
        i := i + 1;
    END LOOP;
    RETURN out || '$';
END $$;
CREATE FUNCTION jet_like(text, text) RETURNS boolean LANGUAGE sql IMMUTABLE STRICT AS $$
    SELECT lower($1 COLLATE "und-x-icu") ~ jet_like_regex(lower($2 COLLATE "und-x-icu"))
$$;

-- + and - where the translator cannot tell the types.
CREATE FUNCTION jet_add(double precision, double precision) RETURNS double precision
    LANGUAGE sql IMMUTABLE AS $$ SELECT $1 + $2 $$;
CREATE FUNCTION jet_add(text, text) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT $1 || $2 $$;
CREATE FUNCTION jet_add(text, double precision) RETURNS double precision LANGUAGE sql IMMUTABLE
    AS $$ SELECT jet_cdbl($1) + $2 $$;
CREATE FUNCTION jet_add(double precision, text) RETURNS double precision LANGUAGE sql IMMUTABLE
    AS $$ SELECT $1 + jet_cdbl($2) $$;
CREATE FUNCTION jet_adddays(timestamp, double precision) RETURNS timestamp LANGUAGE sql
    IMMUTABLE AS $$ SELECT $1 + $2 * INTERVAL '1 day' $$;
CREATE FUNCTION jet_add(timestamp, double precision) RETURNS timestamp LANGUAGE sql IMMUTABLE
    AS $$ SELECT jet_adddays($1, $2) $$;
CREATE FUNCTION jet_add(double precision, timestamp) RETURNS timestamp LANGUAGE sql IMMUTABLE
    AS $$ SELECT jet_adddays($2, $1) $$;
CREATE FUNCTION jet_daysbetween(timestamp, timestamp) RETURNS double precision LANGUAGE sql
    IMMUTABLE AS $$ SELECT extract(epoch FROM $1 - $2)::double precision / 86400 $$;
CREATE FUNCTION jet_subtract(double precision, double precision) RETURNS double precision
    LANGUAGE sql IMMUTABLE AS $$ SELECT $1 - $2 $$;
CREATE FUNCTION jet_subtract(timestamp, timestamp) RETURNS double precision LANGUAGE sql
    IMMUTABLE AS $$ SELECT jet_daysbetween($1, $2) $$;
CREATE FUNCTION jet_subtract(timestamp, double precision) RETURNS timestamp LANGUAGE sql
    IMMUTABLE AS $$ SELECT jet_adddays($1, -$2) $$;

-- Dates ---------------------------------------------------------------------------------

CREATE FUNCTION jet_cdate(double precision) RETURNS timestamp LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT TIMESTAMP '1899-12-30' + round($1 * 86400) * INTERVAL '1 second' $$;
CREATE FUNCTION jet_cdate(timestamp) RETURNS timestamp LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT $1 $$;
-- A text date as the filter box writes it: day first, or year-month-day; a time may follow.
CREATE FUNCTION jet_cdate(text) RETURNS timestamp LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
    p text[];
BEGIN
    p := regexp_match(btrim($1) COLLATE "C", '^(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2}))?)?$');
    IF p IS NULL THEN
        p := regexp_match(btrim($1) COLLATE "C", '^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})(?: (\d{1,2}):(\d{2})(?::(\d{2}))?)?$');
        IF p IS NOT NULL THEN p := ARRAY[p[3], p[2], p[1], p[4], p[5], p[6]]; END IF;
    END IF;
    IF p IS NULL THEN
        RAISE EXCEPTION 'Type mismatch: ''%'' is not a date', $1 USING ERRCODE = '22007';
    END IF;
    RETURN make_timestamp(p[1]::int, p[2]::int, p[3]::int, coalesce(p[4], '0')::int,
                          coalesce(p[5], '0')::int, coalesce(p[6], '0')::double precision);
END $$;
CREATE FUNCTION jet_cdate(boolean) RETURNS timestamp LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT jet_cdate(jet_cdbl($1)) $$;
CREATE FUNCTION jet_datevalue(timestamp) RETURNS timestamp LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT date_trunc('day', $1) $$;
CREATE FUNCTION jet_now() RETURNS timestamp LANGUAGE sql STABLE AS $$ SELECT LOCALTIMESTAMP(0) $$;
CREATE FUNCTION jet_date() RETURNS timestamp LANGUAGE sql STABLE
    AS $$ SELECT CURRENT_DATE::timestamp $$;
CREATE FUNCTION jet_time() RETURNS timestamp LANGUAGE sql STABLE
    AS $$ SELECT DATE '1899-12-30' + LOCALTIME(0) $$;
CREATE FUNCTION jet_year(timestamp) RETURNS integer LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT extract(year FROM $1)::int $$;
CREATE FUNCTION jet_month(timestamp) RETURNS integer LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT extract(month FROM $1)::int $$;
CREATE FUNCTION jet_day(timestamp) RETURNS integer LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT extract(day FROM $1)::int $$;
CREATE FUNCTION jet_hour(timestamp) RETURNS integer LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT extract(hour FROM $1)::int $$;
CREATE FUNCTION jet_minute(timestamp) RETURNS integer LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT extract(minute FROM $1)::int $$;
CREATE FUNCTION jet_second(timestamp) RETURNS integer LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT floor(extract(second FROM $1))::int $$;
-- The day of the week, 1 for the first day (1 = Sunday, as Jet counts them).
CREATE FUNCTION jet_weekday(timestamp, double precision DEFAULT 1) RETURNS integer
    LANGUAGE sql IMMUTABLE AS $$
    SELECT ((extract(dow FROM $1)::int - (coalesce($2, 1)::int - 1) + 7) % 7) + 1
$$;
CREATE FUNCTION jet_dateserial(double precision, double precision, double precision)
    RETURNS timestamp LANGUAGE sql IMMUTABLE STRICT AS $$
    SELECT make_timestamp(jet_round($1)::int, 1, 1, 0, 0, 0)
           + (jet_round($2)::int - 1) * INTERVAL '1 month' + (jet_round($3)::int - 1) * INTERVAL '1 day'
$$;
CREATE FUNCTION jet_dateadd(text, double precision, timestamp) RETURNS timestamp
    LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    n bigint := jet_round($2)::bigint;
BEGIN
    IF $1 IS NULL OR $2 IS NULL OR $3 IS NULL THEN RETURN NULL; END IF;
    RETURN $3 + CASE lower($1)
        WHEN 'yyyy' THEN n * INTERVAL '1 year' WHEN 'q' THEN n * INTERVAL '3 months'
        WHEN 'm' THEN n * INTERVAL '1 month' WHEN 'ww' THEN n * INTERVAL '7 days'
        WHEN 'd' THEN n * INTERVAL '1 day' WHEN 'y' THEN n * INTERVAL '1 day'
        WHEN 'w' THEN n * INTERVAL '1 day' WHEN 'h' THEN n * INTERVAL '1 hour'
        WHEN 'n' THEN n * INTERVAL '1 minute' WHEN 's' THEN n * INTERVAL '1 second' END;
END $$;
-- The start of the week that holds the day, weeks starting on day first (1 = Sunday).
CREATE FUNCTION jet_weekstart(timestamp, int) RETURNS date LANGUAGE sql IMMUTABLE AS $$
    SELECT $1::date - (jet_weekday($1, $2) - 1)
$$;
-- DateDiff counts the boundaries crossed between the two dates.
CREATE FUNCTION jet_datediff(text, timestamp, timestamp, double precision DEFAULT 1,
                             double precision DEFAULT 1) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE lower($1)
        WHEN 'yyyy' THEN extract(year FROM $3) - extract(year FROM $2)
        WHEN 'q' THEN (extract(year FROM $3) * 4 + extract(quarter FROM $3))
                      - (extract(year FROM $2) * 4 + extract(quarter FROM $2))
        WHEN 'm' THEN (extract(year FROM $3) * 12 + extract(month FROM $3))
                      - (extract(year FROM $2) * 12 + extract(month FROM $2))
        WHEN 'd' THEN $3::date - $2::date
        WHEN 'y' THEN $3::date - $2::date
        WHEN 'w' THEN trunc(($3::date - $2::date) / 7.0)
        WHEN 'ww' THEN (jet_weekstart($3, coalesce($4, 1)::int) - jet_weekstart($2, coalesce($4, 1)::int)) / 7
        WHEN 'h' THEN floor(extract(epoch FROM $3) / 3600) - floor(extract(epoch FROM $2) / 3600)
        WHEN 'n' THEN floor(extract(epoch FROM $3) / 60) - floor(extract(epoch FROM $2) / 60)
        WHEN 's' THEN floor(extract(epoch FROM $3)) - floor(extract(epoch FROM $2))
    END::bigint
$$;
-- The week of the year: week 1 holds 1 January (firstweek 1), has four days of the year
-- (2) or is the first whole week (3).
CREATE FUNCTION jet_week(timestamp, int, int) RETURNS integer LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    jan1 timestamp := date_trunc('year', $1);
    week1 date := jet_weekstart(jan1, $2);
BEGIN
    IF ($3 = 2 AND jan1::date - week1 > 3) OR ($3 = 3 AND jan1::date <> week1) THEN
        week1 := week1 + 7;
    END IF;
    IF $1::date < week1 THEN
        RETURN jet_week(jan1 - INTERVAL '1 day', $2, $3);
    END IF;
    RETURN ($1::date - week1) / 7 + 1;
END $$;
CREATE FUNCTION jet_datepart(text, timestamp, double precision DEFAULT 1,
                             double precision DEFAULT 1) RETURNS integer LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE lower($1)
        WHEN 'yyyy' THEN extract(year FROM $2)::int WHEN 'q' THEN extract(quarter FROM $2)::int
        WHEN 'm' THEN extract(month FROM $2)::int WHEN 'y' THEN extract(doy FROM $2)::int
        WHEN 'd' THEN extract(day FROM $2)::int WHEN 'w' THEN jet_weekday($2, $3)
        WHEN 'ww' THEN jet_week($2, coalesce($3, 1)::int, coalesce($4, 1)::int)
        WHEN 'h' THEN extract(hour FROM $2)::int WHEN 'n' THEN extract(minute FROM $2)::int
        WHEN 's' THEN floor(extract(second FROM $2))::int
    END
$$;

-- Format of a date: Jet's named formats and its patterns (d dd ddd dddd m mm mmm mmmm
-- yy yyyy h hh n nn s ss q w ww AM/PM, \x and "text" kept as written).
CREATE FUNCTION jet_formatdate(timestamp, text DEFAULT NULL) RETURNS text LANGUAGE plpgsql
    IMMUTABLE AS $$
DECLARE
    f text COLLATE "C" := $2;
    out text COLLATE "C" := '';
    i int := 1;
    tok text COLLATE "C";
    afterHour boolean := false;
    close int;
BEGIN
    IF $1 IS NULL THEN RETURN NULL; END IF;
    IF f IS NULL OR f = '' OR lower(f) = 'general date' THEN RETURN jet_datetext($1); END IF;
    CASE lower(f)
        WHEN 'short date' THEN RETURN to_char($1, 'DD/MM/YYYY');
        WHEN 'medium date' THEN f := 'dd-mmm-yy';
        WHEN 'long date' THEN f := 'dddd d mmmm yyyy';
        WHEN 'short time' THEN f := 'hh:nn';
        WHEN 'medium time' THEN f := 'hh:nn AM/PM';
        WHEN 'long time' THEN f := 'hh:nn:ss';
        ELSE NULL;
    END CASE;
    WHILE i <= length(f) LOOP
        tok := substring(substr(f, i) FROM '^(yyyy|yy|dddd|ddd|dd|d|mmmm|mmm|mm|m|hh|h|nn|n|ss|s|ww|w|q|AM/PM|am/pm|A/P|a/p)');
        IF tok IS NULL AND lower(substr(f, i, 1)) IN ('y', 'd', 'm', 'h', 'n', 's', 'w', 'q') THEN
            tok := lower(substring(substr(f, i) FROM '^(?i)(yyyy|yy|dddd|ddd|dd|d|mmmm|mmm|mm|m|hh|h|nn|n|ss|s|ww|w|q)'));
        END IF;
        IF tok IS NOT NULL THEN
            i := i + length(tok);
            IF tok IN ('mm', 'm') AND afterHour THEN tok := CASE tok WHEN 'mm' THEN 'nn' ELSE 'n' END; END IF;
            out := out || CASE tok
                WHEN 'yyyy' THEN to_char($1, 'YYYY') WHEN 'yy' THEN to_char($1, 'YY')
                WHEN 'dddd' THEN to_char($1, 'FMDay') WHEN 'ddd' THEN to_char($1, 'Dy')
                WHEN 'dd' THEN to_char($1, 'DD') WHEN 'd' THEN to_char($1, 'FMDD')
                WHEN 'mmmm' THEN to_char($1, 'FMMonth') WHEN 'mmm' THEN to_char($1, 'Mon')
                WHEN 'mm' THEN to_char($1, 'MM') WHEN 'm' THEN to_char($1, 'FMMM')
                WHEN 'hh' THEN CASE WHEN f ~* 'AM/PM|A/P' THEN to_char($1, 'HH12') ELSE to_char($1, 'HH24') END
                WHEN 'h' THEN CASE WHEN f ~* 'AM/PM|A/P' THEN to_char($1, 'FMHH12') ELSE to_char($1, 'FMHH24') END
                WHEN 'nn' THEN to_char($1, 'MI') WHEN 'n' THEN to_char($1, 'FMMI')
                WHEN 'ss' THEN to_char($1, 'SS') WHEN 's' THEN to_char($1, 'FMSS')
                WHEN 'q' THEN to_char($1, 'Q') WHEN 'w' THEN jet_weekday($1, 1)::text
                WHEN 'ww' THEN jet_week($1, 1, 1)::text
                WHEN 'AM/PM' THEN to_char($1, 'AM') WHEN 'am/pm' THEN to_char($1, 'am')
                WHEN 'A/P' THEN left(to_char($1, 'AM'), 1) WHEN 'a/p' THEN left(to_char($1, 'am'), 1)
            END;
            afterHour := tok IN ('hh', 'h');
        ELSIF substr(f, i, 1) = '\' THEN
            out := out || substr(f, i + 1, 1);
            i := i + 2;
        ELSIF substr(f, i, 1) = '"' THEN
            close := strpos(substr(f, i + 1), '"');
            IF close = 0 THEN close := length(f) - i + 1; END IF;
            out := out || substr(f, i + 1, close - 1);
            i := i + close + 1;
        ELSE
            out := out || substr(f, i, 1);
            i := i + 1;
        END IF;
    END LOOP;
    RETURN out;
END $$;

-- Format of a number or a text: the named formats and the patterns a report uses (0 # ,
-- . % E+ sections ; and the text forms @ > <). Others are refused by name.
CREATE FUNCTION jet_format(double precision, text DEFAULT NULL) RETURNS text LANGUAGE plpgsql
    IMMUTABLE AS $$
DECLARE
    f text COLLATE "C" := $2;
    sections text[] COLLATE "C";
    v double precision := $1;
    m text[] COLLATE "C";
    decimals int;
    body text COLLATE "C";
BEGIN
    IF f IS NULL OR f = '' OR lower(f) = 'general number' THEN RETURN jet_str(v); END IF;
    sections := string_to_array(f, ';');
    IF v IS NULL THEN
        IF array_length(sections, 1) >= 4 THEN RETURN replace(sections[4], '"', ''); END IF;
        RETURN NULL;
    END IF;
    CASE lower(f)
        WHEN 'standard' THEN RETURN btrim(to_char(v, 'FM999,999,999,999,990.00'));
        WHEN 'fixed' THEN RETURN btrim(to_char(v, 'FM999999999999990.00'));
        WHEN 'percent' THEN RETURN btrim(to_char(v * 100, 'FM999999999999990.00')) || '%';
        WHEN 'yes/no' THEN RETURN CASE WHEN v <> 0 THEN 'Yes' ELSE 'No' END;
        WHEN 'true/false' THEN RETURN CASE WHEN v <> 0 THEN 'True' ELSE 'False' END;
        WHEN 'on/off' THEN RETURN CASE WHEN v <> 0 THEN 'On' ELSE 'Off' END;
        ELSE NULL;
    END CASE;
    -- A date pattern formats the number as the date it is.
    IF f !~ '[0#@]' AND regexp_replace(f, '\\.|"[^"]*"', '', 'g') ~* '[dmyhnsqw]' THEN
        RETURN jet_formatdate(jet_cdate(v), f);
    END IF;
    -- Sections: positive;negative;zero. A negative section writes the absolute value.
    IF v = 0 AND array_length(sections, 1) >= 3 THEN
        f := sections[3];
    ELSIF v < 0 AND array_length(sections, 1) >= 2 THEN
        f := sections[2]; v := abs(v);
    ELSE
        f := sections[1];
    END IF;
    -- \x and "text" are written as they are; a pattern without digits is only text.
    IF f !~ '[0#]' THEN
        RETURN regexp_replace(replace(f, '"', ''), '\\(.)', '\1', 'g');
    END IF;
    m := regexp_match(f, '^([^0#.,%]*)([0#,]*)(\.([0#]*))?(E[+-]0+)?(%?)(.*)$');
    IF m IS NULL OR m[5] IS NOT NULL THEN
        IF m IS NOT NULL AND m[5] IS NOT NULL THEN
            decimals := length(coalesce(m[4], ''));
            body := btrim(to_char(v, '9' || CASE WHEN decimals > 0 THEN '.' || repeat('9', decimals) ELSE '' END || 'EEEE'));
            body := regexp_replace(body, 'e([+-])(\d+)$', 'E\1\2');
            RETURN m[1] || body || m[7];
        END IF;
        RAISE EXCEPTION 'Format pattern ''%'' is not available on the server', $2 USING ERRCODE = '0A000';
    END IF;
    IF m[6] = '%' THEN v := v * 100; END IF;
    decimals := length(coalesce(m[4], ''));
    -- Format rounds halves away from zero, unlike CInt.
    body := to_char(round(v::numeric, decimals),
                    CASE WHEN strpos(m[2], ',') > 0 THEN 'FM999G999G999G999G99' ELSE 'FM99999999999999' END
                    || repeat('0', greatest(length(replace(m[2], ',', '')) - length(replace(replace(m[2], ',', ''), '0', '')), 1))
                    || CASE WHEN m[3] IS NOT NULL THEN 'D' || repeat('0', decimals) ELSE '' END);
    -- # in front drops a lone leading zero; "#.##" keeps the point as Jet does.
    IF m[2] !~ '0' AND body ~ '^-?0' AND abs(v) < 1 THEN body := regexp_replace(body, '^(-?)0', '\1'); END IF;
    IF m[4] IS NOT NULL AND m[4] !~ '0' THEN
        body := regexp_replace(body, '\.?0*$', '') || '.';
    END IF;
    body := translate(body, ' ', '');
    RETURN regexp_replace(replace(m[1], '"', ''), '\\(.)', '\1', 'g') || body
           || m[6] || regexp_replace(replace(m[7], '"', ''), '\\(.)', '\1', 'g');
END $$;
CREATE FUNCTION jet_format(text, text DEFAULT NULL) RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    t text COLLATE "C" := $1;
    f text COLLATE "C" := $2;
BEGIN
    IF t IS NULL THEN
        IF f IS NOT NULL AND array_length(string_to_array(f, ';'), 1) >= 4 THEN
            RETURN replace((string_to_array(f, ';'))[4], '"', '');
        END IF;
        RETURN NULL;
    END IF;
    IF f IS NULL OR f = '' THEN RETURN t; END IF;
    IF f = '>' THEN RETURN upper(t COLLATE "und-x-icu"); END IF;
    IF f = '<' THEN RETURN lower(t COLLATE "und-x-icu"); END IF;
    IF f ~ '^[@&]+' OR f ~ '[@&]' THEN
        -- Placeholders fill from the right, as Jet fills them.
        DECLARE
            out text COLLATE "C" := '';
            k int := length(t);
            i int := length(f);
        BEGIN
            WHILE i >= 1 LOOP
                IF substr(f, i, 1) IN ('@', '&') THEN
                    out := CASE WHEN k >= 1 THEN substr(t, k, 1)
                                WHEN substr(f, i, 1) = '@' THEN ' ' ELSE '' END || out;
                    k := k - 1;
                ELSE
                    out := substr(f, i, 1) || out;
                END IF;
                i := i - 1;
            END LOOP;
            IF k >= 1 THEN out := left(t, k) || out; END IF;
            RETURN out;
        END;
    END IF;
    BEGIN
        RETURN jet_format(t::double precision, f);
    EXCEPTION WHEN invalid_text_representation THEN
        RETURN t;
    END;
END $$;
CREATE FUNCTION jet_format(boolean, text DEFAULT NULL) RETURNS text LANGUAGE sql IMMUTABLE
    AS $$ SELECT jet_format(jet_cdbl($1), $2) $$;
CREATE FUNCTION jet_format(timestamp, text DEFAULT NULL) RETURNS text LANGUAGE sql IMMUTABLE
    AS $$ SELECT jet_formatdate($1, $2) $$;

-- Aggregates ----------------------------------------------------------------------------

-- First and Last of the rows as they are read; a Null row counts as a value.
CREATE FUNCTION jet_first_state(anyarray, anyelement) RETURNS anyarray LANGUAGE sql IMMUTABLE
    AS $$ SELECT CASE WHEN $1 IS NULL THEN ARRAY[$2] ELSE $1 END $$;
CREATE FUNCTION jet_last_state(anyarray, anyelement) RETURNS anyarray LANGUAGE sql IMMUTABLE
    AS $$ SELECT ARRAY[$2] $$;
CREATE FUNCTION jet_only(anyarray) RETURNS anyelement LANGUAGE sql IMMUTABLE
    AS $$ SELECT $1[1] $$;
CREATE AGGREGATE jet_first(anyelement) (SFUNC = jet_first_state, STYPE = anyarray,
                                        FINALFUNC = jet_only);
CREATE AGGREGATE jet_last(anyelement) (SFUNC = jet_last_state, STYPE = anyarray,
                                       FINALFUNC = jet_only);
