#!/usr/bin/python3
"""Reads a digital calibration certificate (DCC XML) with xml.etree, independently
of the program, and compares every point and factor in it with the results JSON
written beside it and, when given, with the certificate workbook's cells (openpyxl).

  check_dcc.py DCC RESULTS.json [WORKBOOK.xlsx]

Prints JSON: {"mismatches": [texts], "checked": number of values compared,
"admin": the administrative texts as read}. Volts in the DCC must be exactly
the JSON's microvolts times 10^-6 (compared as decimals, not as floats); the
workbook shows microvolts to a tenth.
"""
import decimal
import json
import sys
import xml.etree.ElementTree as ET

NS = {"dcc": "https://ptb.de/dcc", "si": "https://ptb.de/si"}
GAINS = ["1x", "2x", "4x", "8x", "16x", "32x", "64x"]
# The workbook's blocks: (cycle, scale) -> first row of gain 1x; meter in H, instrument in I.
ROWS = {("as_found", "zero"): 13, ("as_found", "full_scale"): 25,
        ("as_left", "zero"): 44, ("as_left", "full_scale"): 56}


def shown_to(micro):
    """Half a unit of the workbook's last digit: a tenth of a microvolt, or the
    7th significant digit of a larger number."""
    tenth = decimal.Decimal("0.05")
    if micro == 0:
        return tenth
    seventh = decimal.Decimal(5).scaleb(abs(micro).adjusted() - 7)
    return max(tenth, seventh)


def text(node, path):
    found = node.find(path, NS)
    return None if found is None else (found.text or "")


def content(node, path):
    return text(node, path + "/dcc:content")


def by_ref(node, tag, ref):
    return [n for n in node.findall(tag, NS) if n.get("refType") == ref]


def quantity(node, ref):
    q = by_ref(node, "dcc:quantity", ref)
    if len(q) != 1:
        return None, None
    return text(q[0], "si:real/si:value"), text(q[0], "si:real/si:unit")


def main():
    dcc = ET.parse(sys.argv[1]).getroot()
    with open(sys.argv[2], encoding="utf-8") as f:
        results = json.load(f)
    sheet = None
    if len(sys.argv) > 3:
        import openpyxl
        sheet = openpyxl.load_workbook(sys.argv[3])["Sheet1"]
    mismatches = []
    checked = 0
    new_from_factory = results["new_from_factory"]
    all_results = dcc.find("dcc:measurementResults/dcc:measurementResult/dcc:results", NS)

    def gain_lists(result_ref):
        found = by_ref(all_results, "dcc:result", result_ref)
        if len(found) != 1:
            return None
        return {content(g, "dcc:name"): g for g in found[0].findall("dcc:data/dcc:list", NS)}

    for cycle, ref in (("as_found", "pyralo_asFound"), ("as_left", "pyralo_asLeft")):
        gains = gain_lists(ref)
        if cycle == "as_found" and new_from_factory:
            if gains is not None:
                mismatches.append("as found results are there for a new unit")
            continue
        if gains is None or sorted(gains) != sorted(GAINS):
            mismatches.append(f"{ref}: gains {None if gains is None else sorted(gains)}")
            continue
        for entry in results[cycle]:
            g = entry["gain"]
            for scale, scale_ref in (("zero", "pyralo_zeroScale"), ("full_scale", "pyralo_fullScale")):
                point = by_ref(gains[g], "dcc:list", scale_ref)
                if len(point) != 1:
                    mismatches.append(f"{cycle} {g} {scale}: no list")
                    continue
                expected = entry[scale]
                for key, qref, column in (("meter_uV", "pyralo_referenceVoltage", "H"),
                                          ("instrument_uV", "pyralo_indicatedVoltage", "I")):
                    value, unit = quantity(point[0], qref)
                    checked += 1
                    if unit != "\\volt" or value is None:
                        mismatches.append(f"{cycle} {g} {scale} {key}: {value} {unit}")
                        continue
                    micro = decimal.Decimal(value).scaleb(6)
                    if micro != decimal.Decimal(repr(float(expected[key]))):
                        mismatches.append(f"{cycle} {g} {scale} {key}: DCC {value} V, JSON {expected[key]} uV")
                    if sheet is not None:
                        cell = f"{column}{ROWS[(cycle, scale)] + GAINS.index(g)}"
                        shown = sheet[cell].value
                        checked += 1
                        if not isinstance(shown, (int, float)) or abs(decimal.Decimal(repr(float(shown))) - micro) > shown_to(micro):
                            mismatches.append(f"{cycle} {g} {scale} {key}: DCC {value} V, cell {cell} {shown}")
                value, unit = quantity(point[0], "pyralo_indicatedCounts")
                checked += 1
                if unit != "\\one" or value is None or int(value) != expected["counts"]:
                    mismatches.append(f"{cycle} {g} {scale} counts: DCC {value} {unit}, JSON {expected['counts']}")

    for key, ref in (("factors_as_found", "pyralo_factorsAsFound"), ("factors", "pyralo_factorsAsLeft")):
        gains = gain_lists(ref)
        if key == "factors_as_found" and new_from_factory:
            if gains is not None:
                mismatches.append("as found factors are there for a new unit")
            continue
        if gains is None or sorted(gains) != sorted(GAINS):
            mismatches.append(f"{ref}: gains")
            continue
        for entry in results[key]:
            for name, qref in (("offset", "pyralo_offset"), ("span", "pyralo_span")):
                value, unit = quantity(gains[entry["gain"]], qref)
                checked += 1
                if unit != "\\one" or value is None or int(value) != entry[name]:
                    mismatches.append(f"{key} {entry['gain']} {name}: DCC {value} {unit}, JSON {entry[name]}")

    admin = dcc.find("dcc:administrativeData", NS)
    core = admin.find("dcc:coreData", NS)
    lab = admin.find("dcc:calibrationLaboratory", NS)
    item = admin.find("dcc:items/dcc:item", NS)
    meter = dcc.find("dcc:measurementResults/dcc:measurementResult/dcc:measuringEquipments/"
                     "dcc:measuringEquipment[@refType='pyralo_referenceMultimeter']", NS)
    identifications = {content(i, "dcc:name"): text(i, "dcc:value")
                       for i in item.findall("dcc:identifications/dcc:identification", NS)}
    out = {
        "mismatches": mismatches,
        "checked": checked,
        "admin": {
            "software": content(admin, "dcc:dccSoftware/dcc:software/dcc:name"),
            "release": text(admin, "dcc:dccSoftware/dcc:software/dcc:release"),
            "country": text(core, "dcc:countryCodeISO3166_1"),
            "used_languages": [n.text for n in core.findall("dcc:usedLangCodeISO639_1", NS)],
            "mandatory_languages": [n.text for n in core.findall("dcc:mandatoryLangCodeISO639_1", NS)],
            "unique_identifier": text(core, "dcc:uniqueIdentifier"),
            "begin": text(core, "dcc:beginPerformanceDate"),
            "end": text(core, "dcc:endPerformanceDate"),
            "device": content(item, "dcc:name"),
            "identifications": identifications,
            "lab_code": text(lab, "dcc:calibrationLaboratoryCode"),
            "lab_name": content(lab, "dcc:contact/dcc:name"),
            "lab_address": content(lab, "dcc:contact/dcc:location/dcc:further"),
            "lab_country": text(lab, "dcc:contact/dcc:location/dcc:countryCode"),
            "operator": content(admin, "dcc:respPersons/dcc:respPerson/dcc:person/dcc:name"),
            "customer": content(admin, "dcc:customer/dcc:name"),
            "meter_serial": text(meter, "dcc:identifications/dcc:identification/dcc:value"),
            "meter_description": content(meter, "dcc:description"),
        },
    }
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
