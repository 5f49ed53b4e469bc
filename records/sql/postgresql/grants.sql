-- Rights of the stations on the lab's records database. Run once as the
-- database owner after the schema files: psql -d pyralo_records -f grants.sql
-- A station may add events and read them; nobody but the owner may change or
-- remove one. Each station logs in as its own role in the group pyralo_station
-- (CREATE ROLE bench3 LOGIN IN ROLE pyralo_station;), its password in its
-- ~/.pgpass or a service file, never in /etc/pyralo/PYRALO.ini.
DO $$ BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'pyralo_station') THEN
        CREATE ROLE pyralo_station NOLOGIN;
    END IF;
END $$;
REVOKE ALL ON events, schema_version FROM PUBLIC;
GRANT SELECT, INSERT ON events TO pyralo_station;
GRANT SELECT ON schema_version TO pyralo_station;
-- Also on a server whose databases and public schema are closed to PUBLIC.
DO $$ BEGIN
    EXECUTE format('GRANT CONNECT ON DATABASE %I TO pyralo_station', current_database());
END $$;
GRANT USAGE ON SCHEMA public TO pyralo_station;
