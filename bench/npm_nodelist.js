// The npm `nodelist` reader on a list, through its public interface: the
// reader made (it reads and keeps the list's lines), then the fields of
// `count` node lines spread evenly over the list asked by address
// (getFieldsForAddr), as a program that wants every node would ask for each.
// Prints one line: "lines N made_ms T asked K asked_ms T".
// Usage: node npm_nodelist.js MODULE_FOLDER LIST COUNT
'use strict';
const path = require('path');
const reader = require(path.join(process.argv[2], 'node_modules', 'nodelist'));
const list = process.argv[3];
const count = Number(process.argv[4]);

const madeAt = process.hrtime.bigint();
const nodelist = reader(list);
const made = Number(process.hrtime.bigint() - madeAt) / 1e6;

// Each line's address, as the reader's interface takes it.
const addresses = [];
let zone = '', net = '';
for (const line of nodelist.nodelistLines) {
  const [keyword, number] = line.split(',', 2);
  if (keyword === 'Zone') {
    zone = net = number;
    addresses.push(`${zone}:${zone}/0`);
  } else if (keyword === 'Region' || keyword === 'Host') {
    net = number;
    addresses.push(`${zone}:${net}/0`);
  } else {
    addresses.push(`${zone}:${net}/${number}`);
  }
}
const step = Math.max(1, Math.floor(addresses.length / count));
let asked = 0;
const askedAt = process.hrtime.bigint();
for (let i = 0; i < addresses.length; i += step, ++asked) nodelist.getFieldsForAddr(addresses[i]);
const askedMs = Number(process.hrtime.bigint() - askedAt) / 1e6;
console.log(`lines ${addresses.length} made_ms ${made} asked ${asked} asked_ms ${askedMs}`);
